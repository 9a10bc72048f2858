function cc_instance() {
  probe("code", this);
}
