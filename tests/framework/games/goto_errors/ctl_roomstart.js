function ctl_roomstart() {
  show_debug_message(`ctl RoomStart`);
}
