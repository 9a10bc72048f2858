// The red hiker walks right and starts again from the left edge.
function hiker_step() {
  this.x += 1.5;
  if (this.x > 960) this.x = 0;
}
