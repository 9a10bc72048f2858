function timer_create() {
  this.frames = 0;
}
