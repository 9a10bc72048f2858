// The ball's Collision event with a crate: the first few touches print their contact points and normal.
function ball_hits_crate() {
  globalThis.touches = (globalThis.touches ?? 0) + 1;
  if (globalThis.touches > 3) return;
  const points = this.phy_collision_points;
  const at = [];
  for (let i = 0; i < points; i++) at.push(`(${this.phy_collision_x[i].toFixed(2)}, ${this.phy_collision_y[i].toFixed(2)})`);
  show_debug_message(
    `frame ${globalThis.frame}: ball hits crate ${other.id - globalThis.firstCrate}, ${points} points ${at.join(" ")}, ` +
      `normal (${this.phy_col_normal_x.toFixed(2)}, ${this.phy_col_normal_y.toFixed(2)})`);
}
