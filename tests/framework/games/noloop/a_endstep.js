function a_endstep() {
  show_debug_message(`A EndStep`);
}
