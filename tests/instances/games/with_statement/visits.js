// The tags of the instances a with statement over the target visits, in visiting order.
function visits(target) {
  const seen = [];
  with (target) seen.push(this.tag ?? "?");
  return seen.join(" ");
}
