function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  show_debug_message(`step ${this.steps}: movers ${instance_number(obj_mover)}, visitors ${instance_number(obj_visitor)}`);
  if (this.steps === 4) game_end();
}
