// Ends a run whose mapping never completes instead of letting it run on.
function descriptors_step() {
  this.frames = (this.frames ?? 0) + 1;
  if (this.frames > 30) {
    console.log("the mapping did not complete");
    game_end(1);
  }
}
