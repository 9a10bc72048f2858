// Prints what a call raised, or its result.
function show(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e.message ?? e}`);
  }
}

// A path's points as (x, y) pairs.
function points(path) {
  const out = [];
  for (let k = 0; k < path_get_number(path); ++k) out.push(`(${path_get_point_x(path, k)}, ${path_get_point_y(path, k)})`);
  return out.join(" ");
}

// A grid's cells row by row: # blocked, . free, anything else as its value.
function cells(grid, columns, rows) {
  const lines = [];
  for (let j = 0; j < rows; ++j) {
    let line = "";
    for (let i = 0; i < columns; ++i) {
      const v = mp_grid_get_cell(grid, i, j);
      line += v === -1 ? "#" : v === 0 ? "." : `[${v}]`;
    }
    lines.push(line);
  }
  return lines.join(" ");
}
