function ev_endstep() {
  probe("EndStep", this);
}
