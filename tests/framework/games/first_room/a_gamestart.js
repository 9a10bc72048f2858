function a_gamestart() {
  show_debug_message(`A GameStart`);
}
