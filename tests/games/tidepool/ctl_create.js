// What scripts learn of the two shaders before anything is drawn, and the shore layer's shader.
function ctl_create() {
  globalThis.tideTime = shader_get_uniform(shd_tide, "u_time");
  globalThis.tideTint = shader_get_uniform(shd_tide, "u_tint");
  globalThis.noiseStage = shader_get_sampler_index(shd_tide, "u_noise");
  globalThis.steps = 0;
  show_debug_message(`shader ${shader_get_name(shd_tide)}, compiled ${shader_is_compiled(shd_tide)}, supported ${shaders_are_supported()}`);
  show_debug_message(`u_time ${tideTime}, u_tint ${tideTint}, missing ${shader_get_uniform(shd_tide, "u_nothing")}`);
  show_debug_message(`noise on stage ${noiseStage}, base on stage ${shader_get_sampler_index(shd_tide, "tw_BaseTexture")}`);
  show_debug_message(`current before ${shader_current()}`);
  shader_set(shd_tide);
  show_debug_message(`current after shader_set ${shader_get_name(shader_current())}`);
  shader_reset();
  show_debug_message(`current after shader_reset ${shader_current()}`);
  try {
    shader_set(-1);
  } catch (e) {
    show_debug_message(`shader_set(-1): ${e.message ?? e}`);
  }
  shader_set(shd_legacy);
  show_debug_message(`binary shader ${shader_get_name(shader_current())}, u_fade ${shader_get_uniform(shd_legacy, "u_fade")}`);
  shader_reset();
  layer_shader("Shore", shd_mono);
  shader_reset();
  show_debug_message(`shore layer shader ${shader_get_name(layer_get_shader("Shore"))}`);
}
