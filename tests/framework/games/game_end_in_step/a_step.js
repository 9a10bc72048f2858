function a_step() {
  show_debug_message(`A Step`);
  game_end(3);
  show_debug_message("A goes on after game_end");
}
