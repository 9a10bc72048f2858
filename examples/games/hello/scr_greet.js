// Runs when the game loads: defines the greeting that obj_greeter's Create event calls.
function scr_greet() {
  show_debug_message("Hello from an object");
}
show_debug_message("Hello from a game file");
