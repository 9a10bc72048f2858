function small_create() {
  show_debug_message(`a small crate is made at (${this.x}, ${this.y})`);
}
