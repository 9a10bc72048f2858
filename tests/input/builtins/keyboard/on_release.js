// By now the frame's start has brought the typed byte back into keyboard_lastchar.
function on_release() {
  show_debug_message(`release B char ${keyboard_lastchar}`);
}
