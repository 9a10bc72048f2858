function rider_path_end() {
  show_debug_message(`${this.label}: end of path at position ${this.path_position}`);
}
