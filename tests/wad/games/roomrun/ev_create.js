function ev_create() {
  probe("Create", this);
}
