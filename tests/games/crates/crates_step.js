// Counts the frames; after 120 prints where everything came to be and ends the game.
function crates_step() {
  globalThis.frame++;
  if (globalThis.frame < 120) return;
  // To 0.01, without a sign on what rounds to zero.
  const fixed = (v) => (Math.abs(v) < 0.005 ? 0 : v).toFixed(2);
  const at = (inst) => `(${fixed(inst.phy_position_x)}, ${fixed(inst.phy_position_y)}) at ${fixed(inst.phy_rotation)}`;
  this.crates.forEach((crate, i) => show_debug_message(`crate ${i} ${at(crate)}`));
  show_debug_message(`ball ${at(this.ball)}, touched crates ${globalThis.touches ?? 0} times`);
  show_debug_message(`bob ${at(this.bob)}`);
  show_debug_message(`paddle ${at(this.paddle)}`);
  const value = (joint, name) => fixed(physics_joint_get_value(joint, name));
  show_debug_message(`rope length ${value(this.rope, phy_joint_length_1)}`);
  show_debug_message(
    `motor speed ${value(this.motor, phy_joint_motor_speed)}, angle ${value(this.motor, phy_joint_angle)}, ` +
      `max torque ${value(this.motor, phy_joint_max_motor_torque)}`);
  show_debug_message(`particles ${physics_particle_count()}, in the water group ${physics_particle_group_count(this.water)}`);
  const data = buffer_create(16, buffer_grow, 1);
  physics_particle_get_data(data, phy_particle_data_flag_typeflags | phy_particle_data_flag_colour | phy_particle_data_flag_category);
  // Flags, colour and category: 12 bytes a particle, one word of hex each.
  const words = [];
  for (let p = 0; p < physics_particle_count(); p++) {
    let word = "";
    for (let i = 0; i < 12; i++) word += buffer_peek(data, 12 * p + i, buffer_u8).toString(16).padStart(2, "0");
    words.push(word);
  }
  const hex = words.join(" ");
  show_debug_message(`particle data ${hex}`);
  buffer_delete(data);
  game_end();
}
