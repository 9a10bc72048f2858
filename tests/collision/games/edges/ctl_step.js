// Walks a maskless runner and a 10 x 10 box over the right edge of the 100 x 100 room, back in,
// and out over the top; the runners report their edge events with the step they happen in.
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) {
    this.runner = instance_create_depth(100, 50, 0, obj_runner);
    this.runner.label = "runner";
    this.boxed = instance_create_depth(90, 50, 0, obj_boxed);
    this.boxed.label = "box";
  }
  const runner = this.runner, boxed = this.boxed;
  runner.step = boxed.step = this.steps;
  if (this.steps == 2) {
    runner.x = 100.5;
    boxed.x = 91;
  }
  if (this.steps == 3) boxed.x = 101;
  if (this.steps == 5) runner.x = boxed.x = 50;
  if (this.steps == 7) runner.y = boxed.y = -0.5;
  if (this.steps == 8) boxed.y = -9;
  if (this.steps == 9) game_end();
}
