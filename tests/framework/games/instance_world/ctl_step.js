function tagOf(i) {
  return typeof i == "number" ? i : i.tag;
}
function attempt(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e.message ?? e}`);
  }
}
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  show_debug_message(`-- step ${this.steps}`);
  if (this.steps == 1) {
    show_debug_message(`count ${globalThis.instance_count}`);
    const vars = { tag: "a", who() { return this.tag; }, die() { instance_destroy(); } };
    const a = instance_create_layer(10, 20, "upper", obj_base, vars);
    vars.tag = "struct";
    const who = a.who;
    show_debug_message(`method bound to ${who()}`);
    const b = instance_create_depth(100, 0, -50, obj_child, { tag: "b" });
    const c = instance_create_layer(-10, -20, 2, obj_base, { tag: "c" });
    show_debug_message(`count ${globalThis.instance_count} base ${instance_number(obj_base)} child ${instance_number(obj_child)}`);
    show_debug_message(`nearest ${tagOf(instance_nearest(0, 0, obj_base))} furthest ${tagOf(instance_furthest(0, 0, obj_base))}`);
    show_debug_message(`nearest of an id ${tagOf(instance_nearest(0, 0, a))} of all ${tagOf(instance_nearest(99, 0, -3))}`);
    show_debug_message(`find 0 ${tagOf(instance_find(obj_base, 0))} 2 ${tagOf(instance_find(obj_base, 2))} 3 ${tagOf(instance_find(obj_base, 3))}`);
    show_debug_message(`exists none ${instance_exists(-4)} all ${instance_exists(-3)} child ${instance_exists(obj_child)} other ${instance_exists(obj_other)}`);
    instance_deactivate_object(a);
    show_debug_message(`a off: exists ${instance_exists(a)} find 0 ${tagOf(instance_find(obj_base, 0))} base ${instance_number(obj_base)}`);
    instance_activate_object(obj_base);
    show_debug_message(`a on: exists ${instance_exists(a)} find 2 ${tagOf(instance_find(obj_base, 2))} 3 ${tagOf(instance_find(obj_base, 3))}`);
    instance_deactivate_layer("UPPER");
    show_debug_message(`layer off: a ${instance_exists(a)} b ${instance_exists(b)} c ${instance_exists(c)}`);
    instance_activate_layer(2);
    show_debug_message(`layer on: a ${instance_exists(a)} b ${instance_exists(b)} c ${instance_exists(c)}`);
    instance_deactivate_all(true);
    show_debug_message(`all off: ctl ${instance_exists(obj_ctl)} a ${instance_exists(a)} id 0 ${instance_id_get(0) == this}`);
    instance_activate_all();
    show_debug_message(`all on: a ${instance_exists(a)} b ${instance_exists(b)}`);
    attempt("too few", () => instance_create_layer(0, 0, "Upper"));
    attempt("not a struct", () => instance_create_layer(0, 0, "Upper", obj_base, 5));
    attempt("no layer", () => instance_create_layer(0, 0, "Nowhere", obj_base));
    attempt("no layer id", () => instance_create_layer(0, 0, 99, obj_base));
    attempt("numeric object", () => instance_create_layer(0, 0, "Upper", 12345));
    attempt("minus one", () => instance_create_depth(0, 0, 0, -1));
    attempt("string object", () => instance_create_layer(0, 0, "Upper", "obj_base"));
    attempt("bad x", () => instance_create_depth("x", 0, 0, obj_base));
    show_debug_message(`count ${globalThis.instance_count} base ${instance_number(obj_base)}`);
    this.a = a;
    this.b = b;
    this.c = c;
  }
  if (this.steps == 2) {
    const { a, b, c } = this;
    instance_destroy(b);
    show_debug_message(`b gone: exists ${instance_exists(b)} count ${globalThis.instance_count} base ${instance_number(obj_base)}`);
    instance_destroy(c, false);
    instance_destroy(c);
    show_debug_message(`c gone: exists ${instance_exists(c)} count ${globalThis.instance_count}`);
    const d = instance_create_layer(5, 5, "Upper", obj_base, {
      tag: "d",
      copy() { return instance_copy(true); },
      change() { instance_change(obj_other, true); },
    });
    const e = d.copy();
    show_debug_message(`copy at ${tagOf(instance_nearest(5, 5, obj_base))} base ${instance_number(obj_base)}`);
    d.change();
    show_debug_message(`changed: other ${instance_number(obj_other)} base ${instance_number(obj_base)} find 0 ${tagOf(instance_find(obj_other, 0))} 1 ${tagOf(instance_find(obj_other, 1))}`);
    a.die();
    show_debug_message(`a died: exists ${instance_exists(a)}`);
    // Every Destroy makes a new instance of the object being destroyed.
    for (const t of ["s1", "s2", "s3"]) instance_create_depth(0, 0, 0, obj_base, { tag: t, spawn: true });
    instance_destroy(obj_base);
    show_debug_message(`after the spawning destroy: base ${instance_number(obj_base)}`);
    attempt("change to nothing", () => instance_change(-1, false));
  }
  // Instances destroyed in a step are counted until the end of the next one.
  if (this.steps >= 3) {
    show_debug_message(`count ${globalThis.instance_count} base ${instance_number(obj_base)} other ${instance_number(obj_other)}`);
  }
  if (this.steps == 4) game_end();
}
