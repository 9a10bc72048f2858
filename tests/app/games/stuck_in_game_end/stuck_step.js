// Says once that frames run; the game never ends itself.
function stuck_step() {
  if (!this.running) {
    this.running = true;
    show_debug_message("Running");
  }
}
