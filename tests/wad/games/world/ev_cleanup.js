function ev_cleanup() {
  probe("cleanup", this);
}
