function mover_destroy() {
  show_debug_message(`mover destroy event, alarm 2 = ${alarm_get(2)}`);
}
