function runner_outside() {
  show_debug_message(`step ${this.step}: ${this.label} outside the room at (${this.x}, ${this.y})`);
}
