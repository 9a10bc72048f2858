function mover_alarm0() {
  show_debug_message(`alarm 0 rings, speed ${this.speed}`);
  const self = this;
  const ending = {
    finish() {
      event_user(0);
      motion_set(0, 0);
      instance_destroy();
    },
  };
  ending.finish();
  show_debug_message(`after the struct's instance_destroy: exists ${instance_exists(self)}, speed ${self.speed}`);
}
