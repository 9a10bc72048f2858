function timer_endstep() {
  show_debug_message(`end of step ${this.n}: alarm 0 = ${alarm_get.call(this, 0)}, alarm 2 = ${alarm_get.call(this, 2)}`);
  if (this.n === 4) {
    // obj_plain has no Alarm 4 event: its counter is never counted down.
    show_debug_message(`obj_plain alarm 4 = ${alarm_get.call(obj_plain, 4)}`);
    game_end(0);
  }
}
