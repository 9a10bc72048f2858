function base_alarm1() {
  show_debug_message(`Alarm 1 inherited from obj_base`);
}
