function ctl_room_start() {
  show_debug_message("Room Start");
}
