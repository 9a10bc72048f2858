function ev_precreate() {
  probe("PreCreate", this);
}
