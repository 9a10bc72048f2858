// The array callbacks of a Create event that a creation from the Step event runs.
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps > 1) {
    game_end(0);
    return;
  }
  instance_create_depth(0, 0, 0, obj_mapper, { numbers: [] });
}
