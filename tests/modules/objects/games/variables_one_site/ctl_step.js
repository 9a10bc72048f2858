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
  game_end();
}
