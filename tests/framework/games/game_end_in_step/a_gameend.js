function a_gameend() {
  show_debug_message(`A GameEnd`);
}
