// Draws tile 1 of ts_dots where its sprite would be.
function drawer_draw() {
  draw_tile(ts_dots, 1, 0, this.x, this.y);
}
