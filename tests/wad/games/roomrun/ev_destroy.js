function ev_destroy() {
  probe("Destroy", this);
}
