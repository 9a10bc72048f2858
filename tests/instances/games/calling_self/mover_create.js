// Built-ins called without a this of their own act on the instance whose event runs, however
// deep the call sits.
function mover_create() {
  alarm_set(3, 7);
  show_debug_message(`plain call: alarm 3 = ${alarm_get(3)}`);

  const timer = {
    armed: 2,
    arm() { alarm_set(0, this.armed); },
    steer() { motion_set(90, 3); },
  };
  timer.arm();
  function read(n) { return alarm_get(n); }
  show_debug_message(`struct method and nested function: alarm 0 = ${read(0)}`);
  [5].forEach(function (steps) { alarm_set(2, steps); });
  const later = () => alarm_get(2);
  show_debug_message(`callback and arrow function: alarm 2 = ${later()}`);

  // The visitor's Create event runs inside this one; afterwards the built-ins act on this
  // instance again.
  const visitor = instance_create_depth(0, 0, 0, obj_visitor);
  timer.steer();
  show_debug_message(`after the visitor's create: alarm 1 = ${alarm_get(1)}, speed ${this.speed} direction ${this.direction}`);
  show_debug_message(`the visitor: alarm 1 = ${alarm_get.call(visitor, 1)}, speed ${visitor.speed}`);

  // A this given explicitly is kept.
  alarm_set.call(visitor, 4, 9);
  show_debug_message(`explicit this: visitor alarm 4 = ${alarm_get.call(visitor, 4)}, own alarm 4 = ${alarm_get(4)}`);

  // A method of another instance acts on that instance, and this one is the self again after it.
  visitor.ring = function () { alarm_set(5, 1); };
  visitor.ring();
  alarm_set(6, 2);
  show_debug_message(`method of the visitor: visitor alarm 5 = ${alarm_get.call(visitor, 5)} alarm 6 = ${alarm_get.call(visitor, 6)}, own alarm 5 = ${alarm_get(5)} alarm 6 = ${alarm_get(6)}`);
}
