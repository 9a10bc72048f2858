// Draws spr_ball 100,000 times through draw_sprite_ext, as a Draw event's loop would (above the
// target: the benchmark times the calls, not the filling of pixels).
function draw_many() {
  for (let i = 0; i < 100000; i++) draw_sprite_ext(spr_ball, 0, i % 640, -100, 1, 1, 0, 16777215, 1);
}
