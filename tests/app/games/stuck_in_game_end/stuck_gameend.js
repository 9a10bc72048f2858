// The end never finishes: only a second signal stops the process.
function stuck_gameend() {
  show_debug_message("GameEnd");
  for (;;) {}
}
