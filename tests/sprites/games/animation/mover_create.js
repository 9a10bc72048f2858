function mover_create() {
  this.hspeed = 3;
}
