function r_roomstart() {
  show_debug_message(`R RoomStart`);
}
