function base_destroy() {
  show_debug_message(`destroyed the instance at x ${this.x}`);
}
