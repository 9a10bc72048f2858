function ev_roomend() {
  probe("RoomEnd", this);
}
