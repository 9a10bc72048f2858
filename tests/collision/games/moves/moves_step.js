// The move built-ins, each case in a scene of its own: a 16 x 16 mover, 32 x 32
// solid walls and non-solid posts (boxes from their origin at the top left). A scene's instances
// are destroyed when it ends, and destroyed instances block nothing.
function moves_step() {
  const made = [];
  const make = (obj, x, y) => {
    const inst = instance_create_depth(x, y, 0, obj);
    made.push(inst);
    return inst;
  };
  const clear = () => {
    for (const inst of made) instance_destroy.call(inst);
    made.length = 0;
  };
  const at = (inst) => `(${inst.x}, ${inst.y})`;
  const motion = (inst) => `hspeed ${inst.hspeed} vspeed ${inst.vspeed} direction ${inst.direction}`;

  // ---- to contact ----
  let m = make(obj_mover, 100, 100);
  make(obj_wall, 200, 100);
  make(obj_post, 150, 100);
  move_contact_solid.call(m, 0, 0);
  show_debug_message(`contact_solid passes the post and stops at the wall: ${at(m)}`);
  m.x = 100;
  move_contact_all.call(m, 0, 0);
  show_debug_message(`contact_all stops at the post: ${at(m)}`);
  for (const maxdist of [2.5, 3.5, 1, NaN, Infinity]) {
    m.x = 10;
    m.y = 300;
    move_contact_solid.call(m, 0, maxdist);
    show_debug_message(`contact_solid with maxdist ${maxdist} from x 10: x ${m.x}`);
  }
  m.x = -2000;
  move_contact_solid.call(m, 0, 0);
  show_debug_message(`maxdist 0 moves at most 1000 steps: x ${m.x}`);
  m.x = -2000;
  move_contact_solid.call(m, 0, -Infinity);
  show_debug_message(`maxdist -Infinity counts as 0: x ${m.x}`);
  m.x = 205;
  m.y = 100;
  move_contact_solid.call(m, 180, 0);
  show_debug_message(`contact from inside a wall does nothing: ${at(m)}`);

  // ---- out of collision ----
  move_outside_solid.call(m, 180, 3);
  show_debug_message(`outside_solid with maxdist 3 stops after 3 steps, still inside: ${at(m)}`);
  m.x = 205;
  move_outside_solid.call(m, 180, 0);
  show_debug_message(`outside_solid steps until free: ${at(m)}`);
  m.x = 120;
  m.y = 300;
  move_outside_all.call(m, 90, 0);
  show_debug_message(`outside_all when already free does nothing: ${at(m)}`);
  m.x = 160;
  m.y = 100;
  move_outside_solid.call(m, 90, 0);
  show_debug_message(`outside_solid ignores the post: ${at(m)}`);
  move_outside_all.call(m, 90, 0);
  show_debug_message(`outside_all leaves the post upwards: ${at(m)}`);
  clear();

  // ---- bounces without the advanced search ----
  const bounces = [
    ["blocked only horizontally", [[200, 160]]],
    ["blocked only vertically", [[160, 200]]],
    ["blocked in both axes", [[200, 160], [160, 200]]],
    ["free in both axes, blocked diagonally", [[200, 200]]],
    ["free everywhere", []],
  ];
  for (const [label, walls] of bounces) {
    for (const [x, y] of walls) make(obj_wall, x, y);
    m = make(obj_mover, 160, 160);
    m.hspeed = 30;
    m.vspeed = 30;
    move_bounce_solid.call(m, false);
    show_debug_message(`bounce, ${label}: ${motion(m)}`);
    clear();
  }
  make(obj_post, 200, 160);
  m = make(obj_mover, 160, 160);
  m.hspeed = 30;
  m.vspeed = 30;
  move_bounce_solid.call(m, false);
  show_debug_message(`bounce_solid ignores a post: ${motion(m)}`);
  move_bounce_all.call(m, false);
  show_debug_message(`bounce_all reverses at the post: ${motion(m)}`);
  clear();

  // ---- advanced bounces ----
  m = make(obj_mover, 300, 300);
  m.direction = 33;
  m.speed = 4;
  move_bounce_solid.call(m, true);
  show_debug_message(`advanced bounce in the open: direction ${m.direction} speed ${m.speed}`);
  for (const y of [100, 132, 164, 196]) make(obj_wall, 200, y);
  m.x = 180.5;
  m.y = 150;
  m.direction = 0;
  m.speed = 10;
  move_bounce_solid.call(m, true);
  show_debug_message(`advanced bounce head on into a wall: direction ${m.direction} at ${at(m)}`);
  m.direction = 20;
  move_bounce_solid.call(m, true);
  show_debug_message(`advanced bounce at 20 degrees: direction ${m.direction}`);
  // Inside a wall: first back to the previous position (where the step began).
  m.x = 210;
  move_bounce_solid.call(m, false);
  show_debug_message(`bounce from inside a wall goes back to the previous position: ${at(m)} = (${m.xprevious}, ${m.yprevious})`);
  clear();

  // ---- move_and_collide ----
  const ids = (list) => `[${list.map((inst) => (inst === made[1] ? "wall" : inst === made[2] ? "post" : inst.id)).join(", ")}]`;
  m = make(obj_mover, 150, 100);
  make(obj_wall, 170, 100);
  make(obj_post, 150, 90);
  let met = move_and_collide.call(m, 10, 0, obj_post);
  show_debug_message(`from a spot that meets the target: ${ids(met)} at ${at(m)}`);
  met = move_and_collide.call(m, 10, 0, obj_wall, 1);
  show_debug_message(`one iteration, blocked ahead and on both sides: ${ids(met)} at ${at(m)}`);
  m.y = 90;
  met = move_and_collide.call(m, 10, 0, obj_wall);
  show_debug_message(`slides up over the wall's top edge: ${ids(met)} at ${at(m)}`);
  m.x = 150;
  m.y = 90;
  met = move_and_collide.call(m, 10, 0, obj_wall, 4, 5);
  show_debug_message(`a fifth argument alone is no offset: ${ids(met)} at ${at(m)}`);
  m.x = 150;
  m.y = 90;
  met = move_and_collide.call(m, 10, 0, obj_wall, 4, 0, 1);
  show_debug_message(`offset (0, 1) tries below only, too short to pass: ${ids(met)} at ${at(m)}`);
  m.x = 150;
  m.y = 125;
  met = move_and_collide.call(m, 10, 0, obj_wall, 4, 0, 1);
  show_debug_message(`offset (0, 1) slides under the wall's bottom edge: ${ids(met)} at ${at(m)}`);
  m.x = 150;
  m.y = 90;
  met = move_and_collide.call(m, 10, 0, -4);
  show_debug_message(`noone: ${ids(met)} at ${at(m)}`);
  met = move_and_collide.call(m, 10, 0, -3);
  show_debug_message(`all, starting on the post: ${ids(met)} at ${at(m)}`);
  m.x = 100;
  m.y = 300;
  met = move_and_collide.call(m, 10, 0, -3, 2);
  show_debug_message(`all, two iterations in the open: ${ids(met)} at ${at(m)}`);
  m.x = 100;
  met = move_and_collide.call(m, 0.000001, -0.000001, obj_wall);
  show_debug_message(`below 0.00001 in both axes: ${ids(met)} at ${at(m)}`);
  for (const [label, args] of [["no iterations", [5, 0, obj_wall, 0]], ["NaN speed", [NaN, 5, obj_wall]],
                               ["infinite speed", [Infinity, 0, obj_wall]], ["NaN offsets", [5, 0, obj_wall, 1, NaN, NaN]],
                               ["INT_MIN iterations", [5, 0, obj_wall, -2147483648]]]) {
    met = move_and_collide.call(m, ...args);
    show_debug_message(`${label}: ${ids(met)} at ${at(m)}`);
  }
  show("two arguments", () => move_and_collide.call(m, 1, 2));
  show("a string target", () => move_and_collide.call(m, 1, 2, "wall"));
  show("a struct as self", () => move_and_collide.call({}, 1, 2, obj_wall));
  clear();

  // ---- snapping, heading, random places ----
  m = make(obj_mover, 23.5, 8);
  move_snap.call(m, 16, 16);
  show_debug_message(`move_snap(16, 16) from (23.5, 8): ${at(m)}`);
  m.x = 23.5;
  m.y = 8;
  move_snap.call(m, 0, -16);
  show_debug_message(`move_snap(0, -16) leaves both: ${at(m)}`);
  move_snap.call(m, Infinity, NaN);
  show_debug_message(`move_snap(Infinity, NaN) leaves both: ${at(m)}`);
  show("move_snap on a struct", () => move_snap.call({}, 1, 1));

  m.x = 100;
  m.y = 100;
  move_towards_point.call(m, 103, 104, 10);
  show_debug_message(`towards (103, 104) at 10: ${motion(m)} speed ${m.speed}`);
  move_towards_point.call(m, 100, 100, 5);
  show_debug_message(`towards its own position at 5: ${motion(m)} speed ${m.speed}`);
  m.speed = 0;

  for (const [x, y] of [[0, 0], [32, 0], [64, 32]]) make(obj_wall, x, y);
  let onGrid = true;
  let inRoom = true;
  for (let i = 0; i < 20; i++) {
    move_random.call(m, 32, 16.9);
    onGrid = onGrid && m.x % 32 == 0 && m.y % 16 == 0;
    inRoom = inRoom && m.x >= 0 && m.x <= 624 && m.y >= 0 && m.y <= 464;
  }
  show_debug_message(`move_random(32, 16.9) twenty times: on the grid ${onGrid}, box in the room ${inRoom}`);
  const wide = make(obj_mover, 100, 100);
  wide.image_xscale = 50;
  for (let i = 0; i < 5; i++) move_random.call(wide, 0, 0);
  show_debug_message(`a box wider than the room lands at x - left = 0: x ${wide.x}, y in the room ${wide.y >= 0 && wide.y <= 464}`);
  move_random.call(m, NaN, -Infinity);
  show_debug_message(`move_random(NaN, -Infinity) draws unsnapped: in the room ${m.x >= 0 && m.x < 625 && m.y >= 0 && m.y < 465}`);
  clear();

  // ---- callers that are no instance ----
  for (const [name, f] of [["move_contact_solid", () => move_contact_solid.call({}, 0, 1)],
                           ["move_bounce_all", () => move_bounce_all.call({}, false)],
                           ["move_outside_all", () => move_outside_all.call({}, 0, 1)],
                           ["move_towards_point", () => move_towards_point.call({}, 0, 1, 2)],
                           ["move_random", () => move_random.call({}, 0, 0)],
                           ["move_contact_all with a bad distance", () => move_contact_all.call(m, 0, "far")]])
    show(name, f);
  game_end();
}
