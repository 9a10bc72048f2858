function b_beginstep() {
  show_debug_message(`B BeginStep`);
}
