function a_roomend() {
  show_debug_message(`A RoomEnd`);
}
