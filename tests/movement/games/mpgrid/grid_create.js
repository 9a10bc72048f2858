// Runs the grid scenes one after another and ends the game.
function grid_create() {
  grid_routes();
  grid_cells();
  grid_conversions();
  game_end(0);
}
