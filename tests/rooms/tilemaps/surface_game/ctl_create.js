// A room of 512 x 64 seen through one view at (384, 0); its "Ground" tilemap (8 x 2 cells of 32 x 32)
// is filled with tiles 1 to 15 and one empty cell.
function ctl_create() {
  const map = layer_tilemap_get_id("Ground");
  for (let y = 0; y < 2; y++)
    for (let x = 0; x < 8; x++) tilemap_set(map, (x + y * 8) % 16, x, y);
}
