// The game speed, async_load outside an asynchronous event and the containment tests.
show_debug_message(`async_load: ${async_load}, event_data: ${event_data}`);

// The speed is read back in either unit; a speed of 0 runs unpaced and reads 0 in both.
game_set_speed(30, gamespeed_fps);
show_debug_message(`30 fps: ${game_get_speed(gamespeed_fps)} fps, ${game_get_speed(gamespeed_microseconds)} us`);
game_set_speed(20000, gamespeed_microseconds);
show_debug_message(`20000 us: ${game_get_speed(gamespeed_fps)} fps, ${game_get_speed(gamespeed_microseconds)} us`);
game_set_speed(60, 7);
show_debug_message(`type 7 changes nothing: ${game_get_speed(gamespeed_fps)}`);
game_set_speed(0, 7);
show_debug_message(`0 of any type: ${game_get_speed(gamespeed_fps)} ${game_get_speed(gamespeed_microseconds)}`);
game_set_speed(60, gamespeed_fps);
try {
  game_set_speed(-1, gamespeed_fps);
} catch (e) {
  show_debug_message(`-1: ${e.message}`);
}
show_debug_message(`still ${game_get_speed(gamespeed_fps)}`);
game_set_speed(Infinity, gamespeed_microseconds);
show_debug_message(`an infinite period: ${game_get_speed(gamespeed_fps)}`);
game_set_speed(60, gamespeed_fps);

// [built-in, arguments, result]
const cases = [
  [point_in_rectangle, [10, 10, 0, 0, 10, 10], true],
  [point_in_rectangle, [10, 10, 10, 10, 0, 0], false],     // corners are not reordered
  [point_in_rectangle, [NaN, 5, 0, 0, 10, 10], false],
  [rectangle_in_rectangle, [0, 0, 10, 10, 2, 2, 5, 5], 1],
  [rectangle_in_rectangle, [10, 10, 0, 0, 5, 5, 2, 2], 1],  // both rectangles are ordered first
  [rectangle_in_rectangle, [2, 2, 5, 5, 0, 0, 10, 10], 0],  // enclosing the first: no corner inside
  [rectangle_in_rectangle, [0, 0, 10, 10, 5, 5, 15, 15], 2],
  [rectangle_in_rectangle, [0, 0, 10, 10, -5, 4, 15, 6], 0],  // crossing without a corner inside
  [point_in_triangle, [0, 0, 0, 0, 10, 0, 0, 10], true],
  [point_in_triangle, [5, 0, 0, 0, 10, 0, 0, 10], true],    // an edge at the first vertex
  [point_in_triangle, [5, 5, 0, 0, 10, 0, 0, 10], false],   // the edge opposite it
  [point_in_triangle, [1, 1, 0, 0, 5, 5, 10, 10], false],   // no area
  [rectangle_in_triangle, [1, 1, 2, 2, 0, 0, 10, 0, 0, 10], 1],
  [rectangle_in_triangle, [4, 4, 6, 6, 0, 0, 10, 0, 0, 10], 2],
  [rectangle_in_triangle, [20, 20, 30, 30, 0, 0, 10, 0, 0, 10], 0],
  [point_in_circle, [3, 4, 0, 0, 5], true],
  [point_in_circle, [3, 4.01, 0, 0, 5], false],
  [rectangle_in_circle, [0, 0, 10, 10, 15, 5, 5, 0, 0], 2],
  [rectangle_in_circle, [0, 0, 10, 10, 15, 5, 4.9, 0, 0], 0],
  [rectangle_in_circle, [0, 0, 10, 10, 5, 5, 1, 0, 0], 2],   // a circle wholly inside
  [circle_in_rectangle, [0, 0, 10, 10, 15, 5, 5, 0, 0], 2],
  [circle_in_rectangle, [0, 0, 10, 10, 20, 20, 5, 0, 0], 0],
  // Values beyond single precision and NaN: outside, never a fault.
  [point_in_triangle, [1e300, 0, 0, 0, 10, 0, 0, 10], false],
  [point_in_triangle, [NaN, 1, 0, 0, 10, 0, 0, 10], false],
  [point_in_triangle, [1, 1, 0, 0, 1e39, 0, 0, 1e39], false],
  [point_in_circle, [1e300, 0, 0, 0, 5], false],
  [point_in_circle, [0, 0, 0, 0, NaN], false],
  [rectangle_in_circle, [0, 0, 10, 10, NaN, 5, 100, 0, 0], 0],
];
let failures = 0;
for (const [f, args, expected] of cases) {
  const got = f(...args);
  if (got !== expected) {
    failures++;
    show_debug_message(`${f.name}(${args}) = ${got}, expected ${expected}`);
  }
}
show_debug_message(`${cases.length} containment cases, ${failures} failed`);
show_debug_message(typeof rectangle_in_rectangle(0, 0, 1, 1, 0, 0, 1, 1));
try {
  rectangle_in_circle(0, 0, 10, 10, 5, 5, 1, "x", 0);
} catch (e) {
  show_debug_message(e);
}
try {
  point_in_triangle(1, 2, 3);
} catch (e) {
  show_debug_message(e);
}
