function watch_step() {
  if (this.label == "order") show_debug_message(`order: step at x ${this.x}`);
}
