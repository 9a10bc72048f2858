function small_destroy() {
  show_debug_message(`a small crate at (${this.x}, ${this.y}) is destroyed`);
}
