function mark_roomend() {
  show_debug_message(`mark in ${this.where} RoomEnd`);
}
