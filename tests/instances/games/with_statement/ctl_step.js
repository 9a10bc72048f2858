function ctl_step() {
  this.tag = "ctl";
  const make = (object, tag) => {
    const instance = instance_create_depth(0, 0, 0, object);
    instance.tag = tag;
    return instance;
  };
  const a1 = make(obj_a, "A1");
  make(obj_a, "A2");
  make(obj_a, "A3");
  make(obj_base, "P");
  make(obj_b, "B1");
  make(obj_b, "B2");

  show_debug_message(`obj_a: ${visits(obj_a)}`);
  show_debug_message(`obj_base with its child's instances: ${visits(obj_base)}`);
  show_debug_message(`all: ${visits(all)}`);
  show_debug_message(`an instance id: ${visits(a1.id)}`);
  show_debug_message(`an instance: ${visits(a1)}`);
  show_debug_message(`self, an object index as a number, noone, an unused id: [${visits(-1)}] [${visits(1)}] [${visits(noone)}] [${visits(123456)}]`);
  show_debug_message(`noone ${noone} all ${all}`);

  const outerOther = other;
  with (obj_b) show_debug_message(`in obj_b ${this.tag}: other ${other.tag}`);

  with ({ tag: "struct" }) show_debug_message(`struct: this ${this.tag}, other ${other.tag}`);
  let ran = false;
  with (obj_a) {
    with (obj_b) show_debug_message(`nested: ${this.tag} in ${other.tag}`);
    show_debug_message(`back in ${this.tag}, other ${other.tag}`);
    ran = true;
    break;
  }
  show_debug_message(`after break: ran ${ran}, this ${this.tag}, other restored ${other === outerOther}`);

  let order = [];
  with (obj_a) {
    if (this.tag === "A2") continue;
    order.push(this.tag);
  }
  show_debug_message(`continue skips A2: ${order.join(" ")}`);

  const found = (() => {
    with (obj_a) if (this.tag === "A2") return this;
    return null;
  })();
  show_debug_message(`returned ${found.tag}, this ${this.tag}, other restored ${other === outerOther}`);

  try {
    with (obj_b) throw new Error(`thrown in ${this.tag}`);
  } catch (e) {
    show_debug_message(`caught "${e.message}", this ${this.tag}, other restored ${other === outerOther}`);
  }

  outer: for (const round of [1, 2]) {
    with (obj_a) {
      if (this.tag === "A2") continue outer;
      show_debug_message(`round ${round} visits ${this.tag}`);
    }
  }
  show_debug_message(`after continue to the outer loop: this ${this.tag}`);

  with (obj_b) instance_destroy();
  show_debug_message(`instance_destroy in the body destroys the visited: obj_b left ${instance_number(obj_b)}, obj_a left ${instance_number(obj_a)}`);

  try {
    with (undefined) show_debug_message("never");
  } catch (e) {
    show_debug_message(`undefined target: ${e.message}`);
  }
  game_end();
}
