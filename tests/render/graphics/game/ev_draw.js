// The Draw event of obj_drawer: every drawing family at least once, laid out over a 64 x 64 target.
function ev_draw() {
  // Clears, then a faint tiling of the blue frame over the room.
  draw_clear(make_colour_rgb(20, 30, 40));
  draw_clear_ext(make_colour_rgb(30, 30, 60), 1);
  draw_sprite_tiled_ext(spr_frames, 2, 0, 0, 2, 2, 16777215, 0.2);
  // Lights and highscores change no pixel here; they are set and read.
  draw_light_define_direction(0, 0, 0, 2, 16777215);
  draw_light_enable(0, false);
  draw_set_lighting(false);
  highscore_clear();
  highscore_add("drawer", 10);

  // Sprites in all their forms.
  draw_set_alpha(1);
  draw_sprite(spr_frames, 0, 1, 1);
  draw_sprite_ext(spr_frames, 1, 11, 1, 1, 1.5, 0, merge_colour(16777215, 65535, 0.5), 1);
  draw_sprite_part(spr_frames, 2, 0, 0, 5, 5, 21, 1);
  draw_sprite_part_ext(spr_frames, 0, 2, 2, 4, 4, 28, 1, 2, 2, 16777215, 0.75);
  draw_sprite_general(spr_frames, 1, 0, 0, 8, 8, 42, 2, 1, 1, 30, 255, 65280, 16711680, 16777215, 1);
  draw_sprite_pos(spr_frames, 2, 52, 1, 63, 3, 61, 11, 53, 9, 0.5);
  draw_sprite_stretched(spr_panel, 0, 1, 14, 30, 18);
  draw_sprite_stretched_ext(spr_panel, 0, 33, 14, 14, 10, make_colour_hsv(0, 100, 255), 1);
  draw_self();

  // Shapes in the draw colour and in colours of their own.
  draw_set_colour(make_colour_hsv(40, 200, 255));
  draw_rectangle(49, 14, 62, 22, false);
  draw_rectangle_colour(49, 24, 62, 30, 255, 65280, 16711680, 16777215, true);
  draw_circle(7, 40, 5, false);
  draw_circle_colour(20, 40, 5, 16777215, 255, false);
  draw_ellipse(27, 35, 39, 45, true);
  draw_line(41, 34, 47, 46);
  draw_line_width_colour(49, 34, 62, 44, 2, 255, 16711680);
  draw_triangle_colour(1, 47, 11, 47, 6, 56, 255, 65280, 16711680, false);
  draw_roundrect_colour(13, 47, 31, 56, 65535, 16711935, false);
  draw_healthbar(33, 48, 47, 54, 70, 0, 255, 65280, 0, true, true);
  draw_button(49, 47, 62, 56, true);
  draw_arrow(1, 61, 20, 61, 4);
  draw_point_colour(63, 63, 16777215);
  draw_set_circle_precision(8);
  draw_circle_colour(27, 60, 3, 65280, 65280, false);
  draw_set_circle_precision(24);

  // A free primitive over the nine-slice's page entry, then one in vertex colours.
  draw_primitive_begin_texture(5, sprite_get_texture(spr_panel, 0));
  draw_vertex_texture(33, 57, 0, 0);
  draw_vertex_texture(46, 57, 1, 0);
  draw_vertex_texture(33, 63, 0, 1);
  draw_vertex_texture(46, 63, 1, 1);
  draw_primitive_end();
  draw_primitive_begin(4);
  draw_vertex_colour(49, 58, 255, 1);
  draw_vertex_colour(62, 58, 65280, 1);
  draw_vertex_colour(55, 63, 16711680, 0.5);
  draw_primitive_end();
  draw_flush();
}
