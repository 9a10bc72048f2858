// Long enough for the test to find and photograph the window, then the game ends itself.
function timer_step() {
  this.frames += 1;
  if (this.frames == 240) game_end(5);
}
