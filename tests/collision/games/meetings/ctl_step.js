// Two movers closing in on each other (each with an event for the other's object), a miner beside
// a rock and then a gem (only the miner has an event, for obj_rock, the gem's parent), and two solid
// walls driven into each other. The game ends after step 6.
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  globalThis.step = this.steps;
  const make = (x, y, object, label) => {
    const made = instance_create_depth(x, y, 0, object);
    made.label = label;
    return made;
  };
  if (this.steps == 1) {
    make(0, 0, obj_left, "left").hspeed = 4;
    make(40, 0, obj_right, "right").hspeed = -4;
    make(100, 100, obj_miner, "miner");
    make(108, 100, obj_rock, "rock");
    make(200, 200, obj_wall, "wall a").hspeed = 10;
    make(230, 200, obj_wall, "wall b").hspeed = -10;
  }
  if (this.steps == 3) make(100, 300, obj_gem, "gem");
  if (this.steps == 6) game_end();
}
