function mouse_create() {
  this.frames = 0;
}
