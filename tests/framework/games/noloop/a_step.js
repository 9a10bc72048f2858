function a_step() {
  show_debug_message(`A Step`);
  game_end(7);
}
