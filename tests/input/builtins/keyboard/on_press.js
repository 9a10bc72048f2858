// Any key pressed: the key variables as the step sees them.
function on_press() {
  show_debug_message(`press ${keyboard_key} last ${keyboard_lastkey}`);
}
