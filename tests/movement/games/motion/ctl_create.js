// The motion variables and built-ins on the controller itself, in one go.
function ctl_create() {
  const motion = () => `direction ${this.direction} speed ${this.speed} hspeed ${this.hspeed} vspeed ${this.vspeed}`;
  show_debug_message(`fresh: ${motion()} gravity ${this.gravity} towards ${this.gravity_direction} friction ${this.friction}`);
  this.hspeed = 3;
  this.vspeed = -4;
  show_debug_message(`hspeed 3, vspeed -4: ${motion()}`);
  this.vspeed = 4;
  show_debug_message(`then vspeed 4: ${motion()}`);
  this.hspeed = -3;
  this.vspeed = 0;
  show_debug_message(`hspeed -3 alone: ${motion()}`);
  this.hspeed = 0;
  show_debug_message(`at rest: ${motion()}`);
  for (const d of [-90, 720, 720.5, 359.99999]) {
    this.direction = d;
    show_debug_message(`direction ${d} stores ${this.direction}`);
  }
  this.direction = 90;
  this.speed = 4;
  show_debug_message(`speed 4 at 90: ${motion()}`);
  this.speed = -2;
  show_debug_message(`speed -2 at 90: ${motion()}`);
  this.gravity_direction = 450;
  show_debug_message(`gravity_direction 450 reads ${this.gravity_direction}`);
  motion_set(-90, 5);
  show_debug_message(`motion_set(-90, 5): ${motion()}`);
  motion_set(90, 2);
  motion_add(0, 2);
  show_debug_message(`motion_add(0, 2) while moving up at 2: ${motion()}`);
  this.speed = 0;

  show_debug_message(`no path yet: index ${this.path_index} speed ${this.path_speed} scale ${this.path_scale} position ${this.path_position} action ${this.path_endaction}`);
  this.path_speed = 2;
  this.path_position = 1.5;
  this.path_positionprevious = -2;
  this.path_endaction = 7;
  show_debug_message(`path values set: index ${this.path_index} speed ${this.path_speed} position ${this.path_position} previous ${this.path_positionprevious} action ${this.path_endaction} scale ${this.path_scale}`);

  show("speed from a string", () => { this.speed = "fast"; });
  const speed = Object.getOwnPropertyDescriptor(obj_ctl, "speed");
  show("speed setter without a value", () => speed.set.call(this));
  show("speed of a struct", () => speed.get.call({}));
  show("path_index has no setter", () => { this.path_index = 3; return this.path_index; });
  show("motion_set with a bad speed", () => motion_set(0, "x"));
  show("motion_add on a struct", () => motion_add.call({}, 0, 1));

  for (const [x, y, h, v, margin] of [[-17, 5, true, false, 16], [-16, 5, true, false, 16], [-1, -1, true, true, 0], [640, 0, true, true, 0], [641, 481, false, true, 0]]) {
    this.x = x;
    this.y = y;
    move_wrap(h, v, margin);
    show_debug_message(`move_wrap(${h}, ${v}, ${margin}) from (${x}, ${y}): (${this.x}, ${this.y})`);
  }
  this.x = 10;
  this.y = 20;
  const t0 = get_timer();
  let t1 = get_timer();
  while (t1 == t0) t1 = get_timer();
  show_debug_message(`get_timer grows: ${t1 > t0}; delta_time is a number: ${typeof delta_time}`);
  delta_time = 5;
  show_debug_message(`delta_time unchanged by a write: ${delta_time !== 5}`);
}
