function ev_key() {
  probe("key", this);
}
