// Blocking and clearing cells by hand, by rectangles and by instances; the grid table.
function grid_cells() {
  const g = mp_grid_create(0, 0, 4, 3, 10, 10);
  show("the first grid's id", () => g);
  mp_grid_add_cell(g, 3, 2);
  mp_grid_add_cell(g, 4, 0);
  mp_grid_add_cell(g, -1, 0);
  show("cells added", () => cells(g, 4, 3));
  show("outside the grid", () => `${mp_grid_get_cell(g, 4, 0)} ${mp_grid_get_cell(g, 0, -1)} ${mp_grid_get_cell(99, 0, 0)}`);
  mp_grid_clear_cell(g, 3, 2);
  mp_grid_add_rectangle(g, 25, 15, 11, 0);
  show("a rectangle", () => cells(g, 4, 3));
  mp_grid_clear_all(g);
  mp_grid_add_rectangle(g, 11, 0, 25, 15);
  show("its corners swapped", () => cells(g, 4, 3));
  mp_grid_add_rectangle(g, -2147483648, -2147483648, 2147483647, 2147483647);
  mp_grid_clear_rectangle(g, -9, -9, 0, 0);
  show("everything, then one cell cleared", () => cells(g, 4, 3));
  mp_grid_clear_rectangle(g, -100, 5, -40, 5);
  show("a rectangle left of the grid clears nothing", () => cells(g, 4, 3));
  mp_grid_destroy(g);
  mp_grid_destroy(g);
  show("a destroyed grid's id goes to the next", () => mp_grid_create(0, 0, 1, 1, 1, 1) === g);
  mp_grid_destroy(g);

  // Instances: 32 x 32 boxes and a round 24 x 24 mask.
  const h = mp_grid_create(0, 0, 8, 4, 8, 8);
  const block = instance_create_depth(1, 0, 0, obj_block);
  mp_grid_add_instances(h, obj_block, false);
  show("a box", () => cells(h, 8, 4));
  mp_grid_clear_all(h);
  block.x = 8;
  mp_grid_add_instances(h, block, false);
  show("a box from x 8", () => cells(h, 8, 4));
  instance_destroy.call(block);
  mp_grid_clear_all(h);
  const round = instance_create_depth(16, 0, 0, obj_round);
  mp_grid_add_instances(h, obj_round, false);
  show("a round mask, box only", () => cells(h, 8, 4));
  mp_grid_clear_all(h);
  mp_grid_add_instances(h, obj_round, true);
  show("a round mask, precise", () => cells(h, 8, 4));
  instance_destroy.call(round);
  mp_grid_clear_all(h);
  instance_create_depth(0, 0, 0, obj_asleep);
  instance_deactivate_object(obj_asleep);
  mp_grid_add_instances(h, obj_asleep, false);
  mp_grid_add_instances(h, -3, false);
  show("deactivated instances (the controller has no sprite: its point blocks its cell)", () => cells(h, 8, 4));
  mp_grid_add_instances(99, -3, false);
  show("instances into no grid", () => "nothing");
  show("a string prec", () => mp_grid_add_instances(h, -3, "x"));
  mp_grid_destroy(h);

  // Sizes a grid cannot use hold no cells.
  for (const size of [[0, 5, 32, 32], [5, -1, 32, 32], [5, 5, 0, 32], [5, 5, 32, -2]]) {
    const d = mp_grid_create(0, 0, ...size);
    mp_grid_add_cell(d, 0, 0);
    mp_grid_add_rectangle(d, 0, 0, 100, 100);
    mp_grid_add_instances(d, -3, true);
    mp_grid_clear_all(d);
    const p = path_add();
    show(`grid ${size}`, () => `cell ${mp_grid_get_cell(d, 0, 0)} route ${mp_grid_path(d, p, 1, 1, 2, 2, true)} ${path_get_number(p)}`);
    path_delete(p);
    mp_grid_destroy(d);
  }
  show("a grid of 2^32 cells", () => mp_grid_create(0, 0, 65536, 65536, 1, 1));
  show("a grid of 2^28 + 1 cells", () => mp_grid_create(0, 0, 268435457, 1, 1, 1));
  show("a string left", () => mp_grid_create("a", 0, 1, 1, 1, 1));
  show("too few arguments", () => mp_grid_create(0, 0, 1, 1, 1));
}
