function a_roomstart() {
  show_debug_message(`A RoomStart`);
}
