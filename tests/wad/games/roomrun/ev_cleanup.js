function ev_cleanup() {
  probe("CleanUp", this);
}
