function runner_roomend() {
  show_debug_message("RoomEnd");
}
