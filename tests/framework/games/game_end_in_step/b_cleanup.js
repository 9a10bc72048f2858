function b_cleanup() {
  show_debug_message(`B CleanUp`);
}
