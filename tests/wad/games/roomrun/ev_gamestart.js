function ev_gamestart() {
  probe("GameStart", this);
}
