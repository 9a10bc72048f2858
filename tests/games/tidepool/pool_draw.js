// The pool: a vertex buffer of its own format (2D position, colour, texture coordinates as a
// custom element), made on its first draw and submitted through shd_tide with the time, a tint
// and the noise texture on the shader's second sampler stage.
function pool_draw() {
  if (this.buffer === undefined) {
    vertex_format_begin();
    vertex_format_add_position();
    vertex_format_add_colour();
    vertex_format_add_custom(vertex_type_float2, vertex_usage_texcoord);
    this.format = vertex_format_end();
    this.buffer = vertex_create_buffer();
    vertex_begin(this.buffer, this.format);
    const corners = [[8, 8, 0, 0], [88, 8, 1, 0], [88, 40, 1, 1], [8, 8, 0, 0], [88, 40, 1, 1], [8, 40, 0, 1]];
    for (const [x, y, u, v] of corners) {
      vertex_position(this.buffer, x, y);
      vertex_colour(this.buffer, c_white, 1);
      vertex_float2(this.buffer, u, v);
    }
    vertex_end(this.buffer);
  }
  shader_set(shd_tide);
  shader_set_uniform_f(tideTime, steps * 0.1);
  shader_set_uniform_f(tideTint, 0.2, 0.4, 0.6, 1);
  texture_set_stage(noiseStage, sprite_get_texture(spr_noise, 0));
  vertex_submit(this.buffer, pr_trianglelist, sprite_get_texture(spr_sand, 0));
  shader_reset();
}
