function runner_boundary() {
  show_debug_message(`step ${this.step}: ${this.label} across the boundary at (${this.x}, ${this.y})`);
}
