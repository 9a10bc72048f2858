function timer_alarm0() {
  show_debug_message(`Alarm 0 in step ${this.n}, reading ${alarm_get.call(this, 0)}`);
}
