function ctl_step() {
  show_debug_message(`ctl Step`);
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) game_restart();
  if (this.steps == 2) game_end();
}
