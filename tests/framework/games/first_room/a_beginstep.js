function a_beginstep() {
  show_debug_message(`A BeginStep`);
}
