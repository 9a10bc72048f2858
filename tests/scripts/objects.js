// Object and array literals, property access, methods, new, typeof, instanceof and delete.
const point = { x: 1, y: 2, sum() { return this.x + this.y; } };
point.x = 10;
show_debug_message(point.sum());           // 12
show_debug_message(point["y"]);

const box = {
  v: 3,
  get doubled() { return this.v * 2; },
  set doubled(x) { this.v = x / 2; },
};
box.doubled = 40;
show_debug_message(box.v);
show_debug_message(box.doubled);

function Vec(x, y) { this.x = x; this.y = y; }
Vec.prototype.len2 = function () { return this.x * this.x + this.y * this.y; };
const v = new Vec(3, 4);
show_debug_message(v.len2());
show_debug_message(v instanceof Vec);
show_debug_message(point instanceof Vec);
show_debug_message(typeof v);
show_debug_message(typeof Vec);
show_debug_message(typeof 1);
show_debug_message(typeof "s");
show_debug_message(typeof undefined);
show_debug_message(typeof nothingDeclared);

const arr = [5, 6, 7];
arr[1] = arr[0] + arr[2];
show_debug_message(arr[1]);
const grid = [[1, 2], [3, 4]];
show_debug_message(grid[1][0]);

const gone = { keep: 1, drop: 2 };
show_debug_message(delete gone.drop);
show_debug_message(typeof gone.drop);
show_debug_message(gone.keep);

const key = "dyn";
const computed = { [key]: "computed key" };
show_debug_message(computed.dyn);
