// The planner built-ins called by a 16 x 16 mover among solid walls and non-solid posts.
function show(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e.message ?? e}`);
  }
}

function points(path) {
  const out = [];
  for (let k = 0; k < path_get_number(path); ++k) out.push(`(${path_get_point_x(path, k)}, ${path_get_point_y(path, k)})`);
  return out.join(" ");
}

function plan_create() {
  const m = instance_create_depth(0, 300, 0, obj_mover);
  const at = () => `(${m.x}, ${m.y}) direction ${m.direction}`;
  for (let k = 0; k < 3; ++k) show("linear step", () => `${mp_linear_step.call(m, 10, 300, 4, false)} ${at()}`);
  show("toward a goal straight below", () => `${mp_linear_step.call(m, 10, 320, 4, false)} ${at()}`);
  show("speed, hspeed and vspeed", () => `${m.speed} ${m.hspeed} ${m.vspeed}`);

  m.x = 100;
  m.y = 100;
  instance_create_depth(120, 100, 0, obj_wall);
  instance_create_depth(100, 120, 0, obj_post);
  show("linear step onto a wall within reach", () => `${mp_linear_step.call(m, 110, 100, 20, false)} ${at()}`);
  show("potential step onto a wall within reach", () => `${mp_potential_step.call(m, 110, 100, 20, false)} ${at()}`);
  const toward = (label, f) => {
    m.y = 100;
    show(`linear step toward a post, ${label}`, () => `${f()} ${at()}`);
  };
  toward("solid only", () => mp_linear_step.call(m, 100, 200, 8, false));
  toward("all", () => mp_linear_step.call(m, 100, 200, 8, true));
  toward("posts only", () => mp_linear_step_object.call(m, 100, 200, 8, obj_post));
  toward("walls only", () => mp_linear_step_object.call(m, 100, 200, 8, obj_wall));
  m.y = 100;
  m.direction = 0;
  show("potential step around the wall", () => `${mp_potential_step.call(m, 200, 100, 8, false)} ${at()}`);
  show("potential step around a post", () => `${mp_potential_step_object.call(m, 100, 200, 8, obj_post)} ${at()}`);

  mp_potential_settings(0, 0, 0, false);
  m.x = 100;
  m.y = 100;
  m.direction = 180;
  show("settings 1, 1, 1: a turn of at most 1 degree", () => `${mp_potential_step.call(m, 200, 100, 8, false)} ${at()}`);
  mp_potential_settings(30, 10, 3, true);
  show("default settings again", () => `${mp_potential_step.call(m, 200, 100, 8, false)} ${at()}`);

  const p = path_add();
  path_add_point(p, 1, 2, 3);
  m.x = 0;
  m.y = 300;
  m.direction = 45;
  show("linear path of stepsize 0", () => `${mp_linear_path.call(m, p, 10, 300, 0, false)} ${points(p)}`);
  show("linear path", () => `${mp_linear_path.call(m, p, 10, 300, 4, false)} ${points(p)} closed ${path_get_closed(p)}, ${at()}`);
  show("linear path to a goal on a wall, whose last step counts as reached", () => `${mp_linear_path_object.call(m, p, 100, 100, 50, obj_wall)} ${points(p)}`);
  show("potential path of lenfact 0.5", () => `${mp_potential_path.call(m, p, 10, 300, 4, 0.5, false)} ${path_get_number(p)}`);
  show("potential path", () => `${mp_potential_path_object.call(m, p, 0, 320, 8, 10, obj_wall)} ${points(p)}, ${at()}`);
  show("a NaN goal", () => `${mp_linear_path.call(m, p, NaN, 300, 4, false)} ${mp_potential_step.call(m, 0, NaN, 4, false)} ${path_get_number(p)} ${at()}`);
  show("an infinite stepsize", () => `${mp_potential_path.call(m, p, 10, 300, Infinity, 2, false)} ${mp_linear_step.call(m, 10, 300, -Infinity, false)} ${at()}`);

  show("a path that is gone", () => {
    const gone = path_add();
    path_delete(gone);
    return mp_linear_path(gone, 10, 300, 4, false);
  });
  show("a self that is no instance", () => mp_linear_path.call({}, p, 10, 300, 4, false));
  show("a self that is no instance, stepping", () => mp_potential_step.call({}, 10, 300, 4, false));
  show("a path that is gone and no instance", () => mp_potential_path.call({}, -1, 10, 300, 4, 2, false));
  show("a string speed", () => mp_linear_step.call(m, 10, 300, "fast", false));
  show("a string lenfact", () => mp_potential_path.call(m, p, 10, 300, 4, "x", false));
  show("too few arguments", () => mp_potential_path.call(m, p, 10, 300, 4, 2));
  show("settings with too few arguments", () => mp_potential_settings(1, 2, 3));
  path_delete(p);
  game_end(0);
}
