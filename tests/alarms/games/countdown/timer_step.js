function timer_step() {
  this.n += 1;
  show_debug_message(`step ${this.n}`);
  if (this.n === 1) {
    alarm_set.call(this, 0, 3);
    // Set in Step, the alarm runs out in this same step's countdown.
    alarm_set.call(this, 2, 1);
  }
}
