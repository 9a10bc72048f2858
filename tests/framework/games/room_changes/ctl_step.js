function ctl_step() {
  show_debug_message(`ctl Step`);
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) { room_goto(rm_two); room_goto(rm_three); }
  if (this.steps == 2) room_goto(rm_three);
  if (this.steps == 3) room_goto(rm_keep);
  if (this.steps == 4) room_goto(rm_four);
  if (this.steps == 5) game_end();
}
