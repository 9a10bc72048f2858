// Prints and empties what was typed.
function on_step() {
  if (keyboard_string != "") {
    show_debug_message(`text ${keyboard_string} char ${keyboard_lastchar}`);
    keyboard_string = "";
  }
}
