// Fills the four tilemaps (the lowest whole, the others every other cell) and makes 2,000 balls
// that move and animate by themselves; the camera pans one pixel a frame.
function ctl_create() {
  for (let l = 0; l < 4; l++) {
    const map = layer_tilemap_get_id(`T${l}`);
    for (let y = 0; y < 34; y++)
      for (let x = 0; x < 60; x++)
        if (l == 0 || (x + y + l) % 2 == 0) tilemap_set(map, 1 + (x * 7 + y * 3 + l) % 15, x, y);
  }
  let seed = 7;
  const next = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  for (let i = 0; i < 2000; i++) {
    const ball = instance_create_layer(16 + next() * 1888, 16 + next() * 1056, "Balls", obj_ball);
    ball.hspeed = next() * 2 - 1;
    ball.vspeed = next() * 2 - 1;
    ball.image_index = i % 4;
  }
  cam.hspeed = 1;
  this.frames = 0;
}
