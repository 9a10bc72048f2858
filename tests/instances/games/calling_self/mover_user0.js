function mover_user0() {
  show_debug_message(`user event 0 of the mover, alarm 3 = ${alarm_get(3)}`);
}
