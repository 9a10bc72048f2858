function b_gameend() {
  show_debug_message(`B GameEnd`);
}
