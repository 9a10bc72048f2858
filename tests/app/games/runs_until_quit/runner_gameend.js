function runner_gameend() {
  show_debug_message("GameEnd");
}
