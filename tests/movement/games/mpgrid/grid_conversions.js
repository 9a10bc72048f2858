// Copies between motion-planning grids and ds_grids, and the ds_grid built-ins they need.
function grid_conversions() {
  const ds = ds_grid_create(3, 2);
  show("a new ds_grid", () => `${ds_grid_width(ds)} x ${ds_grid_height(ds)}, cell ${ds_grid_get(ds, 2, 1)}`);
  ds_grid_set(ds, 3, 0, 1);
  show("reading outside", () => ds_grid_get(ds, 0, 2));
  ds_grid_set(ds, 1, 1, "kept");
  ds_grid_resize(ds, 4, 3);
  show("resized", () => `${ds_grid_width(ds)} x ${ds_grid_height(ds)}, ${ds_grid_get(ds, 1, 1)} ${ds_grid_get(ds, 3, 2)}`);
  ds_grid_resize(ds, 3, 2);

  const g = mp_grid_create(0, 0, 3, 2, 16, 16);
  mp_grid_add_cell(g, 2, 1);
  mp_grid_to_ds_grid(g, ds);
  show("to a ds_grid", () => `${ds_grid_get(ds, 0, 0)} ${ds_grid_get(ds, 1, 1)} ${ds_grid_get(ds, 2, 1)}`);
  const small = ds_grid_create(2, 2);
  show("to a ds_grid of another size", () => mp_grid_to_ds_grid(g, small));
  show("from no grid", () => mp_grid_to_ds_grid(99, ds));
  show("to no ds_grid", () => mp_grid_to_ds_grid(g, 5));
  show("back into no grid", () => ds_grid_to_mp_grid(ds, 99, undefined));
  show("back from a ds_grid of another size", () => ds_grid_to_mp_grid(small, g, undefined));
  show("back without func", () => ds_grid_to_mp_grid(ds, g));

  const values = [0, -0, 0.5, "a", 0 | 0, NaN];
  for (let k = 0; k < 6; ++k) ds_grid_set(ds, k % 3, k < 3 ? 0 : 1, values[k]);
  ds_grid_to_mp_grid(ds, g, undefined);
  show("0, -0, 0.5, \"a\", 0 | 0, NaN", () => cells(g, 3, 2));

  const results = [true, undefined, false, 1.0, 0, 7];
  const calls = [];
  ds_grid_to_mp_grid(ds, g, (value, x, y) => {
    calls.push(`${String(value)}@${x},${y}`);
    return results[x + 3 * y];
  });
  show("the calls", () => calls.join(" "));
  show("true, undefined, false, 1.0, 0, 7 (reals with low words of zero)", () => cells(g, 3, 2));

  show("func destroying the grid", () => ds_grid_to_mp_grid(ds, g, () => { mp_grid_destroy(g); return 0; }));
  const g2 = mp_grid_create(0, 0, 3, 2, 16, 16);
  show("func resizing the ds_grid", () => ds_grid_to_mp_grid(ds, g2, () => { ds_grid_resize(ds, 1, 1); return 0; }));
  ds_grid_resize(ds, 3, 2);
  show("func destroying the ds_grid", () => ds_grid_to_mp_grid(ds, g2, () => { ds_grid_destroy(ds); return 0; }));
  show("a destroyed ds_grid", () => mp_grid_to_ds_grid(g2, ds));
  show("func that is no function", () => ds_grid_to_mp_grid(small, mp_grid_create(0, 0, 2, 2, 1, 1), 5));
  show("a ds_grid of 2^32 cells", () => ds_grid_create(65536, 65536));
  show("a ds_grid of no cells", () => { const e = ds_grid_create(-1, 4); return `${ds_grid_width(e)} ${ds_grid_get(e, 0, 0)}`; });
}
