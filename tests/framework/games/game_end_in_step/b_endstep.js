function b_endstep() {
  show_debug_message(`B EndStep`);
}
