function timer_alarm2() {
  show_debug_message(`Alarm 2 in step ${this.n}`);
}
