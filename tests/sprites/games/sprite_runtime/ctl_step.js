function ctl_step() {
  this.steps += 1;
  show_debug_message(`step ${this.steps}: sprite_add_ext sprite has ${sprite_get_number(this.ext)} frames`);
  if (this.steps === 2) game_end(0);
}
