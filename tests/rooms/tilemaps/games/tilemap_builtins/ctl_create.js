// The tilemap, tileset and tile built-ins over the room's "Ground" tilemap (10 x 5 cells of 4 x 4
// tiles at the layer offset (16, 8)) and its tileset ts_main (100 tiles, 4 frames; tile 5 animates
// 5 6 7, tile 9 shows nothing), and place_meeting against its tiles with an 8 x 8 box.
function show(label, f) {
  try {
    const r = f();
    show_debug_message(`${label}: ${Array.isArray(r) ? `[${r.join(", ")}]` : r}`);
  } catch (e) {
    show_debug_message(`${label}: error ${e.message ?? e}`);
  }
}

function ctl_create() {
  // Tile data words.
  show("tile_set_index(0, 0x80000)", () => (tile_set_index(0, 0x80000)));
  show("its index", () => tile_get_index(tile_set_index(0, 0x80000)));
  show("tile_set_index keeps the flags", () => (tile_set_index(0x70000005, 9)));
  show("tile_set_mirror, flip, rotate", () => (tile_set_rotate(tile_set_flip(tile_set_mirror(3, true), true), true)));
  show("tile_set_flip false", () => (tile_set_flip(0x30000003, false)));
  show("tile_get_mirror, flip, rotate of 0x50000000", () => [tile_get_mirror(0x50000000), tile_get_flip(0x50000000), tile_get_rotate(0x50000000)]);
  show("tile_get_empty of flags alone", () => tile_get_empty(0x70000000));
  show("tile_set_empty", () => (tile_set_empty(0x1007ffff)));

  // The room's tilemap.
  const tm = layer_tilemap_get_id("ground");
  show("layer_tilemap_exists", () => [layer_tilemap_exists("Ground", tm), layer_tilemap_exists("Props", tm)]);
  show("layer_tilemap_get_id of a layer without a tilemap", () => layer_tilemap_get_id("Props"));
  show("layer_tilemap_get_id of no layer", () => layer_tilemap_get_id("nowhere"));
  show("size and place", () => [tilemap_get_width(tm), tilemap_get_height(tm), tilemap_get_x(tm), tilemap_get_y(tm)]);
  show("tile size", () => [tilemap_get_tile_width(tm), tilemap_get_tile_height(tm)]);
  show("tilemap_get_tileset is ts_main", () => tilemap_get_tileset(tm) === ts_main);
  show("masks", () => [(tilemap_get_mask(tm)), (tilemap_get_global_mask())]);
  show("tilemap_get_frame", () => tilemap_get_frame(tm));
  show("cells (0,0) (1,0) (2,1)", () => [tilemap_get(tm, 0, 0), tilemap_get(tm, 1, 0), (tilemap_get(tm, 2, 1))]);
  show("cells outside", () => [tilemap_get(tm, -1, 0), tilemap_get(tm, 10, 0), tilemap_get(tm, 0, 5)]);

  // Pixels to cells: the map starts at the layer offset (16, 8) and is 40 x 20 pixels.
  show("cell x at the left edge", () => tilemap_get_cell_x_at_pixel(tm, 16, 8));
  show("cell x at the right edge", () => tilemap_get_cell_x_at_pixel(tm, 56, 8));
  show("cell x, y at (55.9, 27.9)", () => [tilemap_get_cell_x_at_pixel(tm, 55.9, 27.9), tilemap_get_cell_y_at_pixel(tm, 55.9, 27.9)]);
  show("cell y above the map", () => tilemap_get_cell_y_at_pixel(tm, 20, 7.99));
  show("tilemap_get_at_pixel (21, 8)", () => tilemap_get_at_pixel(tm, 21, 8));
  show("tilemap_get_at_pixel of NaN", () => tilemap_get_at_pixel(tm, NaN, 8));
  show("tilemap_set_at_pixel (17, 12)", () => [tilemap_set_at_pixel(tm, 42, 17, 12), tilemap_get(tm, 0, 1)]);
  show("tilemap_set_at_pixel outside", () => tilemap_set_at_pixel(tm, 42, 0, 0));
  show("tilemap_set_at_pixel beyond the tiles", () => tilemap_set_at_pixel(tm, 100, 17, 12));

  // Setting cells: the index is checked under both masks, the word is stored whole.
  show("tilemap_set 0x10000063", () => [tilemap_set(tm, 0x10000063, 3, 0), (tilemap_get(tm, 3, 0))]);
  show("tilemap_set 100 on 100 tiles", () => tilemap_set(tm, 100, 3, 0));
  tilemap_set_global_mask(0x7fff00ff);
  show("with bits 8-15 of the global mask clear, tilemap_set 300", () => [tilemap_set(tm, 300, 4, 0), tilemap_get(tm, 4, 0)]);
  tilemap_set_global_mask(0x7fffffff);
  show("tilemap_set outside", () => [tilemap_set(tm, 1, 10, 0), tilemap_set(tm, 1, 0, -1)]);
  tilemap_set_mask(tm, 0x7ffffff0);
  show("tilemap_set 0x1f under a tilemap mask", () => tilemap_set(tm, 0x1f, 5, 0));
  show("tilemap_get_mask", () => (tilemap_get_mask(tm)));
  tilemap_set_mask(tm, 0x7fffffff);

  // Sizes change the width and height; cell (c, r) is word c + r x width of the same array, which
  // grows, zeroed, when the new size needs more words.
  show("tilemap_set_width 5, cell (0,1) reads word 5", () => { tilemap_set_width(tm, 5); return tilemap_get(tm, 0, 1); });
  show("tilemap_set_width 12 x height 5 grows the cells", () => {
    tilemap_set_width(tm, 12);
    return [tilemap_get_width(tm), tilemap_get(tm, 0, 0), tilemap_get(tm, 11, 4), tilemap_set(tm, 7, 11, 4), tilemap_get(tm, 11, 4)];
  });
  tilemap_set_width(tm, 10);
  show("tilemap_set_height -1 is refused", () => { tilemap_set_height(tm, -1); return tilemap_get_height(tm); });

  // Collision: an 8 x 8 box (0..7) at y 4 against tile 1 at (16, 8)..(20, 12), the only tile under it.
  show("a box touching the tile's left edge", () => place_meeting(9, 4, tm));
  show("a box one pixel over it", () => place_meeting(10, 4, tm));
  show("the position is kept", () => [this.x, this.y]);
  tilemap_set_mask(tm, 0x7ffffffe);
  show("tile 1 masked out by the tilemap", () => place_meeting(10, 4, tm));
  tilemap_set_mask(tm, 0x7fffffff);
  tilemap_set_global_mask(0x7ffffffe);
  show("tile 1 masked out globally", () => place_meeting(10, 4, tm));
  tilemap_set_global_mask(0x7fffffff);
  tilemap_set(tm, 9, 0, 0);
  show("tile 9 shows nothing on this frame", () => place_meeting(10, 4, tm));
  tilemap_set(tm, 1, 0, 0);
  show("a box far from the map", () => place_meeting(-500, -500, tm));

  // Tilemaps made at run time.
  const made = layer_tilemap_create("Props", 0, 0, ts_main, 3, 2);
  show("layer_tilemap_create", () => [typeof made, tilemap_get_width(made), tilemap_get(made, 2, 1), layer_tilemap_exists("Props", made)]);
  show("a created tilemap has no name", () => layer_tilemap_get_id("Props"));
  show("tilemap_clear", () => [tilemap_clear(made, 4), tilemap_get(made, 2, 1)]);
  show("layer_tilemap_create of negative size", () => layer_tilemap_create("Props", 0, 0, ts_main, -1, 5));
  show("layer_tilemap_create of 2^31 - 1 squared", () => layer_tilemap_create("Props", 0, 0, ts_main, 2147483647, 2147483647));
  show("layer_tilemap_create on no layer", () => layer_tilemap_create("nowhere", 0, 0, ts_main, 1, 1));
  const bare = layer_tilemap_create("Props", 0, 0, -1, 2, 2);
  show("no tileset: tilemap_get_tileset", () => tilemap_get_tileset(bare));
  show("no tileset: tilemap_get_tile_width", () => tilemap_get_tile_width(bare));
  show("no tileset: tilemap_get_tile_height", () => tilemap_get_tile_height(bare));
  show("no tileset: tilemap_get_at_pixel", () => tilemap_get_at_pixel(bare, 0, 0));
  show("no tileset: tilemap_set", () => tilemap_set(bare, 123456, 1, 1));
  show("no tileset: place_meeting", () => place_meeting(0, 0, bare));
  show("place_meeting restores the position", () => [this.x, this.y]);
  const empty = layer_tilemap_create("Props", 0, 0, ts_main, 0, 3);
  show("a 0-wide tilemap: tilemap_set", () => tilemap_set(empty, 1, 0, 0));
  show("a 0-wide tilemap: tilemap_get", () => tilemap_get(empty, 0, 0));
  show("a 0-wide tilemap: tilemap_clear", () => tilemap_clear(empty, 1));
  layer_tilemap_destroy(made);
  show("layer_tilemap_destroy", () => [layer_tilemap_exists("Props", made), tilemap_get_width(made)]);
  show("not a tilemap", () => [tilemap_get_width(12345), tilemap_get_mask(12345), tilemap_get_frame(12345), tilemap_get(12345, 0, 0), tilemap_set(12345, 1, 0, 0)]);

  // Tilesets.
  show("tileset_get_name", () => tileset_get_name(ts_main));
  show("tileset_get_texture is a number", () => typeof tileset_get_texture(ts_main));
  show("tileset_get_uvs", () => tileset_get_uvs(ts_main));
  const info = tileset_get_info(ts_main);
  show("tileset_get_info", () => [info.width, info.height, info.tile_width, info.tile_height, info.tile_horizontal_separator,
    info.tile_vertical_separator, info.tile_columns, info.tile_count, info.frame_count, info.frame_length_ms]);
  show("its animated tiles", () => Object.keys(info.frames));
  show("tile 5's frames", () => [info.frames["5"].length, info.frames["5"][0], info.frames["5"][2], info.frames["5"][3]]);
  show("tileset_get_name of no tileset", () => tileset_get_name(-1));
  show("tileset_get_uvs of no tileset", () => tileset_get_uvs(7));
  show("tileset_get_texture of no tileset", () => tileset_get_texture(-1));
  show("tileset_get_info of no tileset", () => tileset_get_info(-1));
  show("texturegroup_get_tilesets", () => texturegroup_get_tilesets("Default").map(t => tileset_get_name(t)));
  show("texturegroup_get_tilesets of no group", () => texturegroup_get_tilesets("Nothing"));

  // Drawing outside a draw event only fills the batch; bad tiles are refused quietly.
  show("draw_tilemap", () => draw_tilemap(tm, 0, 0));
  show("draw_tile", () => draw_tile(ts_main, 5, -3, 0, 0));
  show("draw_tile beyond the tiles", () => draw_tile(ts_main, 100, 0, 0, 0));
  show("draw_tile of no tileset", () => draw_tile(-1, 1, 0, 0, 0));

  // Wrong kinds, NaN, infinities and INT_MIN.
  const values = [NaN, Infinity, -Infinity, -2147483648, "text", undefined, {}];
  const names = ["NaN", "Infinity", "-Infinity", "INT_MIN", "text", "undefined", "object"];
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    show_debug_message(`-- ${names[i]}`);
    show("tilemap_get", () => tilemap_get(tm, v, v));
    show("tilemap_set", () => tilemap_set(tm, v, 0, 0));
    show("tilemap_x", () => { tilemap_x(tm, v); const r = tilemap_get_x(tm); tilemap_x(tm, 0); return r; });
    show("tilemap_get_at_pixel", () => tilemap_get_at_pixel(tm, v, v));
    show("tilemap_set_width", () => { tilemap_set_width(tm, v); const r = tilemap_get_width(tm); tilemap_set_width(tm, 10); return r; });
    show("layer_tilemap_create", () => { const t = layer_tilemap_create(v, v, v, v, v, v); return typeof t; });
    show("tile_set_index", () => tile_set_index(v, v));
    show("tileset_get_info", () => typeof tileset_get_info(v));
    show("draw_tile", () => draw_tile(ts_main, v, v, v, v));
    show("texturegroup_get_tilesets", () => texturegroup_get_tilesets(v));
  }
  tilemap_set(tm, 1, 0, 0);
  show("the map is whole again", () => [tilemap_get(tm, 0, 0), tilemap_get_width(tm), tilemap_get_x(tm)]);
  game_end();
}
