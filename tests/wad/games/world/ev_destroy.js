function ev_destroy() {
  probe("destroy", this);
}
