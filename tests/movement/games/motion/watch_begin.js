function watch_begin() {
  if (this.label == "order") show_debug_message(`order: begin step at x ${this.x}`);
}
