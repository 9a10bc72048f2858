// The path built-ins on script-made paths: defaults, the curve and its length, the editors and
// transforms, the table, and the errors of invalid paths and arguments.
function show(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e.message ?? e}`);
  }
}
// To the nearest thousandth, so that float rounding does not show.
function near(v) {
  return Number(v.toFixed(3));
}
function at(p, t) {
  return `(${path_get_x(p, t)}, ${path_get_y(p, t)}, ${path_get_speed(p, t)})`;
}

const p = path_add();
show("new path", () => `kind ${path_get_kind(p)} closed ${path_get_closed(p)} precision ${path_get_precision(p)} number ${path_get_number(p)} length ${path_get_length(p)} name '${path_get_name(p)}'`);
show("any fraction of a new path", () => `${at(p, 0)} ${at(p, 0.5)} ${at(p, 1)}`);

// Closed straight triangle: 100 + 100 + the diagonal.
path_add_point(p, 0, 0, 100);
path_add_point(p, 100, 0, 100);
path_add_point(p, 100, 100, 100);
show("closed triangle length", () => path_get_length(p));
show("closed triangle at 0.5", () => at(p, 0.5));
show("fractions clamp", () => `${at(p, -1)} ${at(p, 2)}`);

const q = path_add();
path_set_closed(q, false);
path_add_point(q, 0, 0, 100);
path_add_point(q, 100, 0, 50);
show("open line at 0.5", () => at(q, 0.5));

show("kinds stored", () => {
  const r = [];
  for (const k of [1, 2, -1, 0]) { path_set_kind(q, k); r.push(path_get_kind(q)); }
  return r.join(" ");
});
show("precisions stored", () => {
  const r = [];
  for (const k of [9, -3, 5]) { path_set_precision(q, k); r.push(path_get_precision(q)); }
  return r.join(" ");
});

// Points by index: out of range reads 0; insert at count appends, at count + 1 nothing.
show("point out of range", () => `${path_get_point_x(p, 99)} ${path_get_point_y(p, -1)} ${path_get_point_speed(p, 3)}`);
path_insert_point(q, 2, 200, 0, 100);
path_insert_point(q, 4, 300, 0, 100);
path_delete_point(q, 3);
show("insert and delete by index", () => `${path_get_number(q)} last x ${path_get_point_x(q, 2)}`);
path_change_point(q, 0, -10, 5, 80);
show("changed point", () => `${path_get_point_x(q, 0)} ${path_get_point_y(q, 0)} ${path_get_point_speed(q, 0)}`);

const sq = path_add();
for (const [x, y] of [[0, 0], [100, 0], [100, 100], [0, 100]]) path_add_point(sq, x, y, 100);
path_rotate(sq, 90);
show("square rotated by 90", () => {
  const r = [];
  for (let i = 0; i < 4; i++) r.push(`(${near(path_get_point_x(sq, i))}, ${near(path_get_point_y(sq, i))})`);
  return r.join(" ");
});
path_mirror(q);
show("mirrored about the middle", () => `${path_get_point_x(q, 0)} ${path_get_point_x(q, 2)}`);
path_flip(q);
path_shift(q, 1, 2);
show("flipped and shifted", () => `(${path_get_point_x(q, 0)}, ${path_get_point_y(q, 0)})`);
path_rescale(q, 2, 0);
show("rescaled", () => `(${path_get_point_x(q, 0)}, ${path_get_point_y(q, 0)}) (${path_get_point_x(q, 2)}, ${path_get_point_y(q, 2)})`);
path_reverse(q);
show("reversed", () => `${path_get_point_x(q, 0)} ${path_get_point_speed(q, 2)}`);

// Copies.
const d = path_duplicate(p);
show("duplicate", () => `${d !== p} ${path_get_number(d)} ${path_get_length(d)} ${path_get_closed(d)}`);
path_assign(q, p);
show("assigned", () => `${path_get_number(q)} ${path_get_closed(q)} ${path_get_length(q)}`);
path_append(q, q);
show("appended to itself", () => `${path_get_number(q)} x of point 4 ${path_get_point_x(q, 4)}`);
path_clear_points(q);
show("cleared", () => `${path_get_number(q)} ${path_get_length(q)}`);

// The table: deleted slots stay empty; the deleted path's object finds nothing.
const before = path_add();
path_delete(before);
const after = path_add();
show("deleted path", () => `${path_exists(before)} ${path_get_length(before)} ${path_get_kind(before)} ${path_get_number(before)} ${path_get_precision(before)} ${path_get_closed(before)}`);
show("a new path after a delete", () => `${path_exists(after)} ${after !== before}`);
show("point of a deleted path", () => path_get_point_x(before, 0));
show("x of a deleted path", () => path_get_x(before, 0.5));
show("name of a deleted path", () => path_get_name(before));
show("delete twice", () => path_delete(before));
show("duplicate a deleted path", () => path_duplicate(before));
show("assign to itself", () => path_assign(p, p));
show("assign a missing path to itself", () => path_assign(before, before));
show("assign from a missing path", () => path_assign(p, before));
show("assign to a missing path", () => path_assign(before, p));
show("append a missing path", () => path_append(p, before));
show("append to a missing path", () => path_append(before, p));
show("draw a missing path", () => draw_path(before, 0, 0, false));
show("edits of a missing path", () => { path_add_point(before, 1, 2, 3); path_rotate(before, 5); return path_get_number(before); });

// Path arguments of other kinds.
show("a string", () => path_get_length("p"));
show("undefined", () => path_exists(undefined));
show("another object", () => path_exists({}));
show("numeric id -1", () => path_exists(-1));
show("numeric id 0", () => path_exists(0));
show("too few arguments", () => path_get_x(p));
show("a bad index", () => path_get_point_x(p, "a"));
show("path_start outside an instance", () => path_start(p, 1, 0, false));
show("path_end outside an instance", () => path_end());
