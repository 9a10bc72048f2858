function ctl_beginstep() {
  show_debug_message(`ctl BeginStep`);
}
