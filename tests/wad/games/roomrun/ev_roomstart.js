function ev_roomstart() {
  probe("RoomStart", this);
}
