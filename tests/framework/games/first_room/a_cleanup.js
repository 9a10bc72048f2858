function a_cleanup() {
  show_debug_message(`A CleanUp`);
}
