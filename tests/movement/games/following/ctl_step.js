// Step 1 starts the riders on their paths; the game ends after their fourth step.
function ctl_step() {
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) {
    const ride = (label, x, y, start) => {
      const r = instance_create_depth(x, y, 0, obj_rider);
      r.label = label;
      start.call(r);
      show_debug_message(`${label}: started at (${r.x}, ${r.y}) index ${r.path_index === -1 ? -1 : path_get_name(r.path_index)} position ${r.path_position} speed ${r.path_speed} scale ${r.path_scale}`);
      return r;
    };
    ride("restart", 300, 300, () => path_start(pth_line, 60, path_action_restart, true));
    ride("reverse", 300, 300, () => path_start(pth_line, 60, path_action_reverse, true));
    ride("stop, relative", 200, 50, () => path_start(pth_line, 50, path_action_stop, false));
    ride("continue", 0, 200, () => path_start(pth_line, 50, path_action_continue, false));
    ride("backwards", 0, 0, () => path_start(pth_line, -25, path_action_stop, true));
    ride("slowing", 0, 400, () => path_start(pth_slow_end, 40, path_action_stop, false));
    ride("other action", 0, 100, () => path_start(pth_line, 60, 9, false));
    // Turned a quarter up the screen and twice as long: each lap carries on from the last one's end.
    const turned = ride("turned and scaled", 300, 300, () => path_start(pth_line, 50, path_action_continue, false));
    turned.path_orientation = 90;
    turned.path_scale = 2;
    const zero = ride("scale 0", 5, 5, () => path_start(pth_line, 10, path_action_stop, false));
    zero.path_scale = 0;
    ride("no points", 7, 7, () => path_start(pth_none, 5, path_action_stop, false));
    ride("index -1", 7, 7, () => path_start(-1, 5, path_action_stop, false));
    const ended = ride("ended", 9, 9, () => path_start(pth_line, 10, path_action_stop, false));
    path_end.call(ended);
    const source = ride("copied", 0, 300, () => path_start(pth_line, 10, path_action_stop, false));
    const copy = instance_copy.call(source, false);
    copy.label = "copy";
    show_debug_message(`copy follows: ${copy.path_index}`);
    show("path_start with a string path", () => path_start.call(source, "pth_line", 1, 0, false));
    show("path_start on a struct", () => path_start.call({}, pth_line, 1, 0, false));
    return;
  }
  if (this.steps == 5) game_end();
}
