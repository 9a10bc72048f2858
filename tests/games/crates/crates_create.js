// The scene around the crates: a pendulum on a distance joint, a paddle turned by a motorised revolute
// joint and a block of water resting on the ground at the far end.
function crates_create() {
  globalThis.frame = 0;
  this.crates = [0, 1, 2].map((i) => instance_find(obj_crate, i));
  this.crates.forEach((crate, i) => (crate.label = i));
  this.ball = instance_find(obj_ball, 0);

  const pivot = instance_create_depth(400, 100, 0, obj_peg);
  this.bob = instance_create_depth(500, 100, 0, obj_crate);
  this.rope = physics_joint_distance_create(pivot, this.bob, 404, 104, 504, 104, false);

  const axle = instance_create_depth(660, 200, 0, obj_peg);
  this.paddle = instance_create_depth(632, 200, 0, obj_paddle);
  this.motor = physics_joint_revolute_create(axle, this.paddle, 664, 204, 0, 0, false, 10000, 2, true, false);

  physics_particle_set_radius(4);
  physics_particle_group_begin(phy_particle_flag_water, 0, 840, 360, 0, 0, 0, 0, c_aqua, 1, 0, 7);
  physics_particle_group_box(8, 8);
  this.water = physics_particle_group_end();
  // One wall particle of its own beside the water: it keeps its place, its flags and its colour.
  this.stone = physics_particle_create(phy_particle_flag_wall, 800, 390, 0, 0, c_red, 0.5, 3);
  show_debug_message(`joints ${this.rope} ${this.motor}, water group ${this.water}, stone ${this.stone}, ${physics_particle_count()} particles`);
}
