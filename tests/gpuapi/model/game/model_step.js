// The completions of the create event have run by the second frame.
function model_step() {
  this.frame += 1;
  show_debug_message(`step ${this.frame}`);
  if (this.frame == 2) game_end();
}
