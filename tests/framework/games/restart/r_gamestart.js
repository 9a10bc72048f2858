function r_gamestart() {
  show_debug_message(`R GameStart`);
}
