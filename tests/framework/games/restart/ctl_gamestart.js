function ctl_gamestart() {
  show_debug_message(`ctl GameStart`);
}
