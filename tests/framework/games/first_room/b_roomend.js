function b_roomend() {
  show_debug_message(`B RoomEnd`);
}
