function wall_end_step() {
  show_debug_message(`step ${globalThis.step}: ${this.label} stands at (${this.x}, ${this.y})`);
}
