// The blue hiker draws its own sprite, and above it a lantern tile that swings between its two
// frames and turns a quarter every half second.
function walker_draw() {
  this.ticks = (this.ticks ?? 0) + 1;
  const turn = ((this.ticks / 30) | 0) % 2 == 0 ? 0 : 0x40000000;
  draw_self();
  draw_tile(ts_valley, 10 | turn, (this.ticks / 15) | 0, this.x - 8, this.y - 44);
}
