// Property reads and writes on a few objects of the same shape.
function makePoint(x, y, z) {
  return { x: x, y: y, z: z, hits: 0 };
}

function run(n) {
  const a = makePoint(1, 2, 3);
  const b = makePoint(4, 5, 6);
  const c = makePoint(7, 8, 9);
  for (let i = 0; i < n; i++) {
    a.x = (a.x + b.y) % 1009;
    b.y = (b.y + c.z + i) % 1013;
    c.z = (c.z + a.x) % 1019;
    a.hits = a.hits + 1;
    b.z = a.y + c.x;
  }
  return a.x + b.y + c.z + a.hits + b.z;
}

show_debug_message(run(2000000));
