function ev_step() {
  probe("step", this);
  this.steps = (this.steps ?? 0) + 1;
}
