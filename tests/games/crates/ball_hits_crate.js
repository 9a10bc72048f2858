// The ball's Collision event with a crate, the first few times. The world's contacts run it with
// the ball itself as other and the contact's points and normal readable; the collision system's
// own pass runs it too while the sprites' boxes overlap, with the crate as other and no contact.
function ball_hits_crate() {
  globalThis.touches = (globalThis.touches ?? 0) + 1;
  if (globalThis.touches > 4) return;
  const fixed = (v) => (v === undefined ? "none" : (Math.abs(v) < 0.005 ? 0 : v).toFixed(2));
  const points = this.phy_collision_points;
  const at = [];
  for (let i = 0; i < points; i++) at.push(` (${fixed(this.phy_collision_x[i])}, ${fixed(this.phy_collision_y[i])})`);
  const from = other === this ? "a contact" : `boxes overlapping crate ${other.label}`;
  show_debug_message(
    `frame ${globalThis.frame}: ball meets a crate (${from}), ${points} points${at.join("")}, ` +
      `normal (${fixed(this.phy_col_normal_x[0])}, ${fixed(this.phy_col_normal_y[0])})`);
}
