// A wasp flies along its row and turns where a hedge stands in its way.
function wasp_step() {
  if (globalThis.garden.ending > 0) return;
  this.dir = this.dir ?? 1;
  if (place_meeting(this.x + this.dir, this.y, obj_hedge)) this.dir = -this.dir;
  else this.x += this.dir;
  this.image_xscale = this.dir;
}
