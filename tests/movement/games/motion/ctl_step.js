// Step 1 makes the watched instances; the game ends after their fifth step.
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) {
    const make = (label, set) => {
      const w = instance_create_depth(100, 100, 0, obj_watch);
      w.label = label;
      set(w);
      return w;
    };
    make("friction 0.5 from 2", (w) => { w.speed = 2; w.friction = 0.5; });
    make("friction 0.5 from 0.3", (w) => { w.speed = 0.3; w.friction = 0.5; });
    make("friction 0.5 from -0.3", (w) => { w.speed = -0.3; w.friction = 0.5; });
    make("gravity 1 at 270", (w) => { w.gravity = 1; w.gravity_direction = 270; });
    const order = make("order", (w) => { w.hspeed = 3; });
    const copy = instance_copy.call(order, false);
    copy.label = "copy of order";
    return;
  }
  if (this.steps == 6) game_end();
}
