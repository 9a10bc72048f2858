function ev_beginstep() {
  probe("BeginStep", this);
}
