// A wasp flies along its row and turns where a hedge stands in its way. The fewer fireflies are left,
// the faster the wasps fly: a pixel a frame at first, two for the last three.
function wasp_step() {
  const g = globalThis.garden;
  if (g.ending > 0) return;
  this.dir = this.dir ?? 1;
  const speed = g.left > 6 ? 1 : g.left > 3 ? 1.5 : 2;
  if (place_meeting(this.x + this.dir * speed, this.y, obj_hedge)) this.dir = -this.dir;
  else this.x += this.dir * speed;
  this.image_xscale = this.dir;
}
