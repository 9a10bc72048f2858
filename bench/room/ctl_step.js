// Frames a second over 600 frames after 10 to warm up, printed as "fps <rate>".
function ctl_step() {
  this.frames += 1;
  if (this.frames == 10) this.start = get_timer();
  if (this.frames == 610) {
    show_debug_message(`fps ${600 / ((get_timer() - this.start) / 1000000)}`);
    game_end();
  }
}
