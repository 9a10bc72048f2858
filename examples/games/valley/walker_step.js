// The blue hiker walks left and starts again from the right edge.
function walker_step() {
  this.x -= 1;
  if (this.x < 0) this.x = 960;
}
