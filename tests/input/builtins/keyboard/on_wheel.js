function on_wheel() {
  show_debug_message(`wheel up ${mouse_wheel_up()}`);
}
