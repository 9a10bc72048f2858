// The blue hiker is drawn from the tileset: a lantern tile that swings between its frames above a
// body tile, turned a quarter every half second.
function walker_draw() {
  this.ticks = (this.ticks ?? 0) + 1;
  const turn = ((this.ticks / 30) | 0) % 2 == 0 ? 0 : 0x40000000;
  draw_tile(ts_valley, 10, (this.ticks / 15) | 0, this.x - 8, this.y - 40);
  draw_tile(ts_valley, 5 | turn, 0, this.x - 8, this.y - 16);
}
