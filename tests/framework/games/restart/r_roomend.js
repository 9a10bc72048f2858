function r_roomend() {
  show_debug_message(`R RoomEnd`);
}
