// With collision compatibility on, boxes are not shrunk before they are mapped to cells: a box whose
// right and bottom edges lie on cell boundaries blocks the next column and row too.
function compat_create() {
  const g = mp_grid_create(0, 0, 8, 6, 8, 8);
  instance_create_depth(1, 1, 0, obj_block);
  mp_grid_add_instances(g, obj_block, false);
  for (let j = 0; j < 6; ++j) {
    let line = "";
    for (let i = 0; i < 8; ++i) line += mp_grid_get_cell(g, i, j) === -1 ? "#" : ".";
    show_debug_message(line);
  }
  game_end(0);
}
