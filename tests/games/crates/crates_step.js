// Counts the frames; after 120 prints where everything came to be and ends the game.
function crates_step() {
  globalThis.frame++;
  if (globalThis.frame < 120) return;
  const at = (inst) => `(${inst.phy_position_x.toFixed(2)}, ${inst.phy_position_y.toFixed(2)}) at ${inst.phy_rotation.toFixed(2)}`;
  this.crates.forEach((crate, i) => show_debug_message(`crate ${i} ${at(crate)}`));
  show_debug_message(`ball ${at(this.ball)}, touched crates ${globalThis.touches ?? 0} times`);
  show_debug_message(`bob ${at(this.bob)}`);
  show_debug_message(`paddle ${at(this.paddle)}`);
  const value = (joint, name) => physics_joint_get_value(joint, name).toFixed(2);
  show_debug_message(`rope length ${value(this.rope, phy_joint_length_1)}`);
  show_debug_message(
    `motor speed ${value(this.motor, phy_joint_motor_speed)}, angle ${value(this.motor, phy_joint_angle)}, ` +
      `max torque ${value(this.motor, phy_joint_max_motor_torque)}`);
  show_debug_message(`particles ${physics_particle_count()}, in the water group ${physics_particle_group_count(this.water)}`);
  const data = buffer_create(16, buffer_grow, 1);
  physics_particle_get_data(data, phy_particle_data_flag_typeflags | phy_particle_data_flag_colour | phy_particle_data_flag_category);
  let hex = "";
  const bytes = physics_particle_count() * 12;
  for (let i = 0; i < bytes; i++) hex += buffer_peek(data, i, buffer_u8).toString(16).padStart(2, "0");
  show_debug_message(`particle data ${hex}`);
  buffer_delete(data);
  game_end();
}
