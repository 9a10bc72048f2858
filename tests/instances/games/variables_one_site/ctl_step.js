function ctl_step() {
  const a = instance_find(obj_a, 0);
  const b = instance_find(obj_b, 0);
  const plain = {x: 10};
  const seen = [];
  for (let i = 0; i < 3; i++) {
    for (const o of [a, b, plain]) seen.push(touch(o));
  }
  show_debug_message(seen.join(","));
  // An own property on one instance hides the variable there only, from then on.
  Object.defineProperty(b, "x", {value: 100, writable: true, enumerable: true, configurable: true});
  show_debug_message(`${touch(b)} ${touch(a)} ${touch(b)}`);
  // The variable itself still reads through the same site on instances without one.
  show_debug_message(`${a.x} ${instance_find(obj_a, 0) === a}`);
  // Numbers, values that need converting and values that cannot be converted, on warm sites.
  put(a, 0);
  put(a, 0);
  const values = [0.1, 1e40, -1e40, 7, -0, NaN, "2.5", true, {a: 1}, undefined];
  show_debug_message(values.map(v => put(a, v)).join(" | "));
  // A receiver that only inherits the variables is no instance.
  show_debug_message(put(Object.create(a), 3));
  game_end();
}
