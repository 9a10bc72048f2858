// The first Step event runs, one after another, the built-ins that run events or a callback, and
// says for each how many short-lived objects the script code it ran made: far more than the heap
// limit would hold. First 3000 instances are created, whose Create events make 1000 objects apiece
// and destroy their instance.
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps > 1) {
    game_end(0);
    return;
  }
  const report = (where, note) => {
    show_debug_message(`${where}: ${globalThis.made} made${note === undefined ? "" : `, ${note}`}`);
    globalThis.made = 0;
  };
  globalThis.made = 0;
  globalThis.per = 1000;
  for (let i = 0; i < 3000; i++) instance_create_layer(0, 0, "Instances", obj_temp);
  report("instance_create_layer, 3000 Create events");

  globalThis.per = 120000;
  instance_create_layer(0, 0, "Instances", obj_nest, { tag: "outer" });
  report("instance_create_layer from a Create event", globalThis.note);

  instance_create_depth(0, 0, 0, obj_temp);
  report("instance_create_depth");

  globalThis.per = 0;
  const source = instance_create_depth(0, 0, 0, obj_kept);
  globalThis.per = 120000;
  instance_copy.call(source, true);
  instance_destroy(obj_kept, false);
  report("instance_copy");

  // Destroy and CleanUp of the old object, then Create of the new one.
  globalThis.per = 60000;
  instance_change.call(instance_create_depth(0, 0, 0, obj_doomed), obj_kept, true);
  instance_destroy(obj_kept, false);
  report("instance_change");

  globalThis.per = 120000;
  instance_destroy(instance_create_depth(0, 0, 0, obj_doomed));
  report("instance_destroy");

  instance_create_depth(200, 200, 0, obj_doomed);
  position_destroy(205, 205);
  report("position_destroy");

  globalThis.per = 60000;
  instance_create_depth(260, 200, 0, obj_doomed);
  position_change(265, 205, obj_kept, true);
  instance_destroy(obj_kept, false);
  report("position_change");

  globalThis.per = 120000;
  instance_create_layer(0, 0, "Doomed", obj_doomed);
  layer_destroy("Doomed");
  report("layer_destroy");

  const cells = ds_grid_create(10, 10);
  const grid = mp_grid_create(0, 0, 10, 10, 16, 16);
  ds_grid_to_mp_grid(cells, grid, (value, x, y) => {
    churn(1200);
    return x === y;
  });
  report("ds_grid_to_mp_grid", `cell (3, 3) ${mp_grid_get_cell(grid, 3, 3)}, cell (3, 4) ${mp_grid_get_cell(grid, 3, 4)}`);
  mp_grid_destroy(grid);
  ds_grid_destroy(cells);
}
