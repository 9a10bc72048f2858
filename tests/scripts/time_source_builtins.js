// The time-source built-ins without running a frame: constants, defaults, results, refusals on
// the log and the script errors of a bad configuration.
function tick() { show_debug_message("tick"); }

show_debug_message([time_source_global, time_source_game, time_source_units_seconds, time_source_units_frames]);
show_debug_message([time_source_expire_nearest, time_source_expire_after, time_source_state_initial,
                    time_source_state_active, time_source_state_paused, time_source_state_stopped]);
show_debug_message(typeof TWTimeSourceState);

// Defaults: one repetition, expiring after the period, initial until started.
const a = time_source_create(time_source_game, 0.5, time_source_units_seconds, tick);
show_debug_message(a);
show_debug_message(time_source_exists(a));
show_debug_message(time_source_get_reps_remaining(a));
show_debug_message(time_source_get_reps_completed(a));
show_debug_message(time_source_get_state(a));
show_debug_message(time_source_get_units(a));
show_debug_message(time_source_get_period(a));
show_debug_message(time_source_get_time_remaining(a));
show_debug_message(time_source_get_parent(a));
show_debug_message(time_source_get_parent(time_source_game));
show_debug_message(time_source_get_children(time_source_game));
show_debug_message(time_source_get_state(time_source_game));
time_source_start(a);
show_debug_message(time_source_get_state(a));
time_source_pause(time_source_game);
show_debug_message(time_source_get_state(a));
time_source_resume(time_source_game);
show_debug_message(time_source_get_state(a));

// A child under a, reconfigured to frames repeating for ever.
const b = time_source_create(a, 3, time_source_units_frames, tick, [1, 2], -1, time_source_expire_nearest);
show_debug_message(time_source_get_children(a));
time_source_reconfigure(b, 2.7, time_source_units_frames, tick);
show_debug_message(time_source_get_period(b));
show_debug_message(time_source_get_reps_remaining(b));
time_source_destroy(a);
time_source_destroy(b);
time_source_destroy(a);
show_debug_message(time_source_exists(a));

// Unknown ids: undefined, and -1 for the children.
show_debug_message(time_source_get_period(99));
show_debug_message(time_source_get_children(99));
show_debug_message(time_source_exists(-1));
time_source_start(-7);

// call_later ids share the counter but are not in the table.
const later = call_later(1, time_source_units_frames, tick);
show_debug_message(later);
show_debug_message(time_source_exists(later));
time_source_pause(later);
call_cancel(later);
call_cancel(later);
call_cancel(a + 1000);
time_source_destroy(time_source_global);
time_source_stop(time_source_game);
time_source_reset(time_source_global);
time_source_start(time_source_global);

// Huge ids convert to the int32 range; odd periods are clipped or capped.
time_source_start(1e12);
show_debug_message(time_source_exists(-1e12));
const nan = time_source_create(time_source_global, NaN, time_source_units_frames, tick);
show_debug_message(time_source_get_period(nan));
const far = time_source_create(time_source_global, Infinity, time_source_units_seconds, tick);
show_debug_message(time_source_get_period(far));
time_source_create(time_source_global, -Infinity, time_source_units_seconds, tick);
time_source_destroy(time_source_global, true);
show_debug_message(time_source_get_children(time_source_global));
show_debug_message(time_source_exists(time_source_global));

// Tempo.
show_debug_message(time_bpm_to_seconds(120));
show_debug_message(time_bpm_to_seconds(0));
show_debug_message(time_bpm_to_seconds(-5));
show_debug_message(time_seconds_to_bpm(0.5));
show_debug_message(time_seconds_to_bpm(NaN));

// Script errors.
const bad = [
  () => time_source_create(time_source_game, 1, 2, tick),
  () => time_source_create(time_source_game, 1, 0, tick, [], 0),
  () => time_source_create(time_source_game, 1, 0, tick, [], -2),
  () => time_source_create(time_source_game, 1, 0, tick, [], -1099511627776),
  () => time_source_create(time_source_game, 1, 0, tick, [], 1, 5),
  () => time_source_create(time_source_game, 1, 0, 42),
  () => call_later(1, 0, "tick"),
  () => time_source_create(time_source_game, 1, 0),
];
for (const f of bad) {
  try {
    f();
    show_debug_message("no error");
  } catch (e) {
    show_debug_message(typeof e === "string" ? e : e.message);
  }
}
show_debug_message(time_source_get_children(time_source_game));
