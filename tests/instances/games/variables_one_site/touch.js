// One read and one write site that meets instances of two objects and a plain object in turn.
function touch(o) {
  o.x += 1;
  return o.x;
}
