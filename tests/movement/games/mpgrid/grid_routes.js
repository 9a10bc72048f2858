// Routes on a grid of 10 x 10 cells of 32 at the origin.
function grid_routes() {
  const g = mp_grid_create(0, 0, 10, 10, 32, 32);
  const p = path_add();
  const route = (xs, ys, xg, yg, diag) => () => `${mp_grid_path(g, p, xs, ys, xg, yg, diag)} ${points(p)}`;
  show("across", route(16, 16, 80, 16, false));
  show("kind and closed", () => `${path_get_kind(p)} ${path_get_closed(p)} speed ${path_get_point_speed(p, 1)}`);
  show("down and across", route(16, 16, 80, 80, false));
  show("diagonally", route(16, 16, 80, 80, true));
  show("within one cell", route(16, 16, 20, 30, false));
  show("from just left of the grid", route(-10, 16, 40, 16, false));
  mp_grid_add_cell(g, 1, 0);
  show("past a blocked corner", route(16, 16, 48, 48, true));
  show("onto the blocked cell", route(16, 16, 48, 16, true));
  show("from the blocked cell", route(48, 16, 16, 16, true));
  show("from outside", route(-40, 16, 16, 16, true));
  show("to outside", route(16, 16, 16, 320, true));
  let marked = 0;
  for (let i = 0; i < 10; ++i) for (let j = 0; j < 10; ++j) if (mp_grid_get_cell(g, i, j) > 0) ++marked;
  show("cells above 0 after the searches", () => marked);
  mp_grid_add_rectangle(g, 64, 0, 95, 319);
  show("walled off", route(16, 16, 300, 16, true));
  show("the path after the refusals", () => points(p));
  show("a route on no grid", () => mp_grid_path(99, p, 16, 16, 80, 16, false));
  show("a route into no path", () => mp_grid_path(g, -1, 16, 16, 80, 16, false));
  show("no path and no grid", () => mp_grid_path(99, -1, 16, 16, 80, 16, false));
  show("a route into a deleted path", () => {
    const gone = path_add();
    path_delete(gone);
    return mp_grid_path(g, gone, 16, 16, 80, 16, false);
  });
  show("a string corner", () => mp_grid_path(g, p, "a", 16, 80, 16, false));
  show("too few arguments", () => mp_grid_path(g, p, 16, 16, 80, 16));
  show("drawing", () => mp_grid_draw(g));
  show("drawing no grid", () => mp_grid_draw(99));
  mp_grid_destroy(g);
  path_delete(p);
}
