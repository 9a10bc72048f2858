// Reports, then turns the instance back the way it came.
function bounce() {
  probe(this);
  this.hspeed = -this.hspeed;
}
