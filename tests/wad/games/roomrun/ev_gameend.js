function ev_gameend() {
  probe("GameEnd", this);
}
