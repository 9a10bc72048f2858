function r_gameend() {
  show_debug_message(`R GameEnd`);
}
