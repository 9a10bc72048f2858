// One write and one read site for x and one for xprevious, warmed before the values below meet
// them: each value must give what the first write gives, an error included.
function put(o, v) {
  try {
    o.x = v;
    o.xprevious = v;
    return `${o.x}/${o.xprevious}/${o.depth}`;
  } catch (e) {
    return `raised: ${e.message ?? e}`;
  }
}
