function b_endstep() {
  show_debug_message(`B EndStep`);
  this.frames = (this.frames ?? 0) + 1;
  if (this.frames == 2) game_end();
}
