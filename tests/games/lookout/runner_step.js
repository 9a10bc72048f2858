// The runner goes right three pixels a step and hops every 16 steps; the follow camera's view is
// reported every 20 steps. The game ends after 150 steps, at the ridge's end.
function runner_step() {
  this.x = Math.min(this.x + 3, 460);
  this.y = 52 - Math.abs(Math.sin((this.x / 48) * Math.PI)) * 12;
  if (++globalThis.steps % 20 == 0 || globalThis.steps == 1)
    show_debug_message(`step ${globalThis.steps}: runner ${this.x} ${Math.round(this.y)}, view ${camera_get_view_x(globalThis.followCamera)} ${camera_get_view_y(globalThis.followCamera)}`);
  if (globalThis.steps == 150) game_end();
}
globalThis.steps = 0;
