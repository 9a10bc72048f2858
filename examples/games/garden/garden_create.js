// The keeper of the garden: lays out the hedges, the fireflies, the wasps and the gardener from the map,
// starts the night's loop and keeps the score, the lives and the clock that every other object reads.
function garden_create() {
  // One text per row of 16-pixel cells: "#" a hedge, "*" a firefly, "P" where the gardener starts,
  // "W" a wasp that flies along its row and turns at the hedges.
  const rows = [
    "####################",
    "#P.....*....#.....*#",
    "#.####.####.#.####.#",
    "#.#*......W.....#..#",
    "#.#.####.#####.#.#.#",
    "#...#*.........#...#",
    "##.##.##.###.###.###",
    "#*.........W.......#",
    "#.###.####.#.####..#",
    "#...#....#.#....#*.#",
    "###.####.#.####.#.##",
    "#*.........W.......#",
    "#.####.#.####.####.#",
    "#......#.....*....*#",
    "####################",
  ];
  // Without a display (or when asked to run headless) nobody is at the keys: the gardener walks alone.
  let autopilot = environment_get_variable("DISPLAY") === "" && environment_get_variable("WAYLAND_DISPLAY") === "";
  for (let i = 0; i < parameter_count(); i++) {
    const word = parameter_string(i);
    if (word === "--headless" || word === "--norendering" || word === "--autopilot") autopilot = true;
  }
  globalThis.garden = {
    rows, cell: 16, score: 0, lives: 3, frame: 0, seconds: 60, left: 0,
    autopilot, message: "", ending: 0, startX: 0, startY: 0, music: -1,
  };
  const g = globalThis.garden;
  for (let r = 0; r < rows.length; r++) {
    for (let c = 0; c < rows[r].length; c++) {
      const x = c * g.cell, y = r * g.cell, cx = x + g.cell / 2, cy = y + g.cell / 2;
      switch (rows[r][c]) {
        case "#": instance_create_depth(x, y, 10, obj_hedge); break;
        case "*": instance_create_depth(cx, cy, 5, obj_firefly); g.left++; break;
        case "W": instance_create_depth(cx, cy, -5, obj_wasp); break;
        case "P": g.startX = cx; g.startY = cy; break;
      }
    }
  }
  instance_create_depth(g.startX, g.startY, 0, obj_gardener);
  // The night's loop plays under everything, softer than the effects.
  g.music = audio_play_sound(snd_night, 1, true, 0.6);
  show_debug_message(g.music >= 0 ? "The night's loop plays." : "The garden is silent (no sound).");
  show_debug_message(`Firefly Garden: catch the ${g.left} fireflies in ${g.seconds} seconds, mind the wasps` +
    (autopilot ? " (the gardener walks alone)" : ""));
}
