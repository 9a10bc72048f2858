// The camera built-ins from a script, outside room drawing: new cameras and the four-argument view,
// unknown ids, the 16-number matrices and their errors, copying transforms, the script slots (held
// alive by the camera through collections) and hostile arguments.
function attempt(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e instanceof Error ? `${e.name}: ${e.message}` : e}`);
  }
}
function kind(v) { return is_int32(v) ? `int32 ${v}` : `${typeof v} ${v}`; }
function numbers(a) { return Array.isArray(a) ? a.map(v => Math.round(v * 1000) / 1000).join(" ") : kind(a); }
function view(c) {
  return [camera_get_view_x(c), camera_get_view_y(c), camera_get_view_width(c), camera_get_view_height(c),
          camera_get_view_angle(c), camera_get_view_speed_x(c), camera_get_view_speed_y(c),
          camera_get_view_border_x(c), camera_get_view_border_y(c)].map(kind).join(", ");
}

const fresh = camera_create();
show_debug_message(`new: ${view(fresh)}`);
show_debug_message(`new target ${kind(camera_get_view_target(fresh))}, scripts ${kind(camera_get_begin_script(fresh))} ${kind(camera_get_end_script(fresh))} ${kind(camera_get_update_script(fresh))}`);
show_debug_message(`active outside drawing ${kind(camera_get_active())}, default is a camera ${camera_get_view_x(camera_get_default()) !== -1 || !is_int32(camera_get_view_x(camera_get_default()))}`);

// The view and the following settings from 4, 5 and 10 arguments.
const four = camera_create_view(0, 0, 640, 480);
show_debug_message(`four: ${view(four)}, target ${kind(camera_get_view_target(four))}`);
show_debug_message(`four view ${numbers(camera_get_view_mat(four))}`);
show_debug_message(`four proj ${numbers(camera_get_proj_mat(four))}`);
const five = camera_create_view(10, 20, 100, 50, 90);
show_debug_message(`five: ${view(five)}`);
show_debug_message(`five view ${numbers(camera_get_view_mat(five))}`);
const ten = camera_create_view(1.5, 2.5, 32, 16, 0, -4, 3, 4, 5, 6);
show_debug_message(`ten: ${view(ten)}, target ${kind(camera_get_view_target(ten))}`);
// Values are kept in single precision.
camera_set_view_pos(ten, 0.1, 1e40);
show_debug_message(`single precision ${camera_get_view_x(ten)} ${camera_get_view_y(ten)}`);

// An unknown id: getters give the int32 -1, which only its kind tells from a view x of -1.
camera_set_view_pos(four, -1, 0);
show_debug_message(`unknown x ${kind(camera_get_view_x(9999))}, x of -1 ${kind(camera_get_view_x(four))}`);
show_debug_message(`unknown: mat ${kind(camera_get_view_mat(9999))} proj ${kind(camera_get_proj_mat(-1))} script ${kind(camera_get_end_script(9999))} target ${kind(camera_get_view_target(9999))}`);
attempt("setters of an unknown id", () => {
  camera_set_view_pos(9999, 1, 2);
  camera_set_view_size(9999, 1, 2);
  camera_set_view_angle(-1, 5);
  camera_set_begin_script(9999, "x");
  camera_apply(9999);
  camera_destroy(9999);
  camera_destroy(-1);
  return camera_set_view_mat(9999, "not an array");
});

// The getters rebuild a moved view first; a speed alone changes nothing.
camera_set_view_pos(four, 100, 50);
show_debug_message(`moved view ${numbers(camera_get_view_mat(four))}`);
camera_set_view_speed(four, 7, 8);
show_debug_message(`after speed ${numbers(camera_get_view_mat(four))}`);

// Matrices in and out; a wrong argument leaves the camera as it was.
const mine = [];
for (let i = 0; i < 16; i++) mine.push(i + 0.5);
camera_set_view_mat(five, mine);
show_debug_message(`set view ${numbers(camera_get_view_mat(five))}`);
camera_set_proj_mat(five, mine.map(v => -v));
show_debug_message(`set proj ${numbers(camera_get_proj_mat(five))}`);
attempt("15 numbers", () => camera_set_view_mat(five, mine.slice(1)));
attempt("17 numbers", () => camera_set_proj_mat(five, mine.concat([1])));
attempt("a number", () => camera_set_view_mat(five, 16));
attempt("undefined", () => camera_set_proj_mat(five, undefined));
attempt("a string element", () => camera_set_view_mat(five, mine.map((v, i) => i == 15 ? "x" : v)));
show_debug_message(`unchanged ${numbers(camera_get_view_mat(five))} / ${numbers(camera_get_proj_mat(five))}`);
attempt("too few", () => camera_set_view_mat(five));
// An element's getter that destroys the camera: the matrix is read, then stored nowhere.
attempt("camera destroyed by an element", () => {
  const doomed = camera_create_view(0, 0, 8, 8);
  const trap = mine.slice();
  Object.defineProperty(trap, 3, { get() { camera_destroy(doomed); return 1; } });
  camera_set_view_mat(doomed, trap);
  return kind(camera_get_view_mat(doomed));
});

// Copying transforms: the area and the matrices, not the speeds, borders or target.
attempt("same camera", () => camera_copy_transforms(five, five));
attempt("both unknown", () => camera_copy_transforms(9998, 9999));
attempt("source unknown", () => camera_copy_transforms(five, 9999));
camera_copy_transforms(fresh, ten);
show_debug_message(`copied: ${view(fresh)}, target ${kind(camera_get_view_target(fresh))}`);

// Script slots hold any value as given and keep it alive.
camera_set_begin_script(fresh, "text");
camera_set_update_script(fresh, (a) => `called ${a}`);
camera_set_end_script(fresh, { tag: "kept" });
for (let i = 0; i < 2000; i++) [{ garbage: i }];
show_debug_message(`scripts ${camera_get_begin_script(fresh)} ${camera_get_update_script(fresh)(3)} ${camera_get_end_script(fresh).tag}`);

// The default camera is any id; destroyed ids answer -1 and are given out again.
const was = camera_get_default();
camera_set_default(12345);
show_debug_message(`default ${camera_get_default()}`);
camera_set_default(was);
camera_destroy(ten);
show_debug_message(`destroyed ${kind(camera_get_view_width(ten))}, reused ${camera_create() == ten}`);

// Hostile arguments: the converters' errors or values stored as given, never a crash.
for (const v of [NaN, Infinity, -Infinity, -2147483648, 2147483647, "text", {}]) {
  attempt(`create_view ${String(v)}`, () => view(camera_create_view(v, v, v, v, v, v, v, v, v, v)));
  attempt(`size ${String(v)}`, () => {
    camera_set_view_size(four, v, v);
    camera_set_view_angle(four, v);
    camera_apply(four);
    return camera_get_view_mat(four).length;
  });
  attempt(`id ${String(v)}`, () => kind(camera_get_view_x(v)));
}
attempt("create_view 3 arguments", () => camera_create_view(1, 2, 3));

// The view variables without a room.
show_debug_message(`no room: enabled ${kind(view_enabled)} current ${kind(view_current)} camera ${kind(view_camera[0])} visible ${kind(view_visible[0])} xport ${kind(view_xport[0])} surface ${kind(view_surface_id[3])}`);
show_debug_message(`no room: get_visible ${view_get_visible(0)} get_xport ${kind(view_get_xport(0))} get_camera ${kind(view_get_camera(0))}`);
view_xport[0] = 5;
view_camera[1] = four;
view_set_wport(2, 7);
show_debug_message(`no room after writes: xport ${kind(view_xport[0])} camera ${kind(view_camera[1])} wport ${kind(view_get_wport(2))}`);
attempt("index text", () => view_get_xport("text"));
attempt("set_visible object", () => view_set_visible(0, {}));
