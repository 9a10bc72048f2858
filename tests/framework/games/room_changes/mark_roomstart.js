function mark_roomstart() {
  show_debug_message(`mark in ${this.where} RoomStart`);
}
