function b_step() {
  show_debug_message(`B Step`);
}
