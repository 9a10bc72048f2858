// The game's top level runs when it loads; its events call scr_hello.
show_debug_message("platformer loaded");
function scr_hello() {
  show_debug_message("hello from scr_hello");
}
