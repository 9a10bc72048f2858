function ev_step() {
  probe("Step", this);
}
