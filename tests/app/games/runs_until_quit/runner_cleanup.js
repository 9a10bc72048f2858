function runner_cleanup() {
  show_debug_message("CleanUp");
}
