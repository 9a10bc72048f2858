// fps is the count of the frames of the last whole second, taken as the frame loop crosses each
// second: 0 in the first frame, then the count, the same for fps and fps_real in every frame.
function ctl_step() {
  if (this.steps === undefined) {
    this.steps = 0;
    show_debug_message(`first frame: fps ${fps}`);
  }
  this.steps++;
  if (fps !== fps_real) show_debug_message(`frame ${this.steps}: fps ${fps} but fps_real ${fps_real}`);
  // Paced at 60 frames a second, a count comes within two seconds; 1200 frames are twenty.
  if (fps > 0 || this.steps === 1200) {
    show_debug_message(fps > 0 && is_int32(fps) ? "a second's frames were counted" : `fps stayed ${fps}`);
    game_end();
  }
}
