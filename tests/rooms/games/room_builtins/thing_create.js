function thing_create() {
  show_debug_message(`thing created at ${this.x}, ${this.y} in ${room_get_name(globalThis.room)}`);
}
