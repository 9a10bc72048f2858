function timer_create() {
  this.n = 0;
}
