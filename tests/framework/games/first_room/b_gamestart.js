function b_gamestart() {
  show_debug_message(`B GameStart`);
}
