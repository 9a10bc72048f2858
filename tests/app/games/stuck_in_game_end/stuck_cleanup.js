function stuck_cleanup() {
  show_debug_message("CleanUp");
}
