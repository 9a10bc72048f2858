// The variable_instance_ built-ins over the instances a designator names.
function ctl_step() {
  const make = (object, tag) => {
    const instance = instance_create_depth(0, 0, 0, object);
    instance.tag = tag;
    return instance;
  };
  const first = make(obj_item, "first");
  const second = make(obj_item, "second");
  const kid = make(obj_kid, "kid");
  second.v = "from the second";
  kid.k = "from the kid";

  show("the object: the first instance that has it", () => variable_instance_get(obj_item, "v"));
  show("the object: exists", () => variable_instance_exists(obj_item, "v"));
  show("the object: not its child's", () => `${variable_instance_exists(obj_item, "k")} ${variable_instance_get(obj_item, "k")}`);
  show("an instance", () => `${variable_instance_exists(first, "v")} ${variable_instance_get(first, "v")}`);
  show("a built-in variable is not an own one", () => `${variable_instance_exists(first, "x")} ${variable_instance_get(first, "x")}`);

  variable_instance_set(obj_item, "w", 5);
  show("set on the object: its own instances only", () => `${first.w} ${second.w} ${kid.w}`);
  variable_instance_set(kid, "depth", "mine");
  show("set a built-in name: an own variable", () => `${variable_instance_exists(kid, "depth")} ${variable_instance_get(kid, "depth")}`);

  show("all", () => variable_instance_get(all, "k"));
  show("all as text", () => `${variable_instance_exists("-3", "v")} ${variable_instance_exists(" -3x", "k")}`);
  variable_instance_set(-3, "z", 1);
  show("set on all", () => `${this.z} ${first.z} ${second.z} ${kid.z}`);
  show("an instance id names nothing", () => `${variable_instance_exists(second.id, "v")} ${variable_instance_get(second.id, "v")}`);
  show("text that is no number", () => variable_instance_get("abc", "v"));
  show("a struct", () => variable_instance_exists({ v: 1 }, "v"));

  show("names of an instance", () => variable_instance_get_names(second));
  show("names of an object, each once", () => variable_instance_get_names(obj_item));
  show("names of a number", () => variable_instance_get_names(second.id));
  show("names count of an instance", () => variable_instance_names_count(second));
  show("names of the global object", () => variable_instance_get_names(globalThis));
  game_end();
}
