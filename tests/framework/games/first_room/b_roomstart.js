function b_roomstart() {
  show_debug_message(`B RoomStart`);
}
