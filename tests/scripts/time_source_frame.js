// One frame runs (--noloop with a game loop): frame-unit sources of period 1 fire in it, with
// their stored arguments, after the top level has made plenty of garbage.
function report(label, value, list) {
  show_debug_message("fired {0} {1} {2}", label, value, list);
}
function makeArgs(label) {
  return [label, { n: label.length }.n * 10, ["x", "y", label]];
}
const first = time_source_create(time_source_global, 1, time_source_units_frames, report, makeArgs("global"));
time_source_start(first);
const game = time_source_create(time_source_game, 1, time_source_units_frames, report, makeArgs("game"), 3);
time_source_start(game);
// Not started: does not fire.
time_source_create(time_source_game, 1, time_source_units_frames, report, makeArgs("idle"));
// Arguments that are not an array give none.
time_source_start(time_source_create(time_source_global, 1, time_source_units_frames,
                                     function () { show_debug_message("no arguments: {0}", arguments.length); },
                                     "not an array"));
const once = call_later(1, time_source_units_frames, function () {
  show_debug_message("call_later once, exists {0}", time_source_exists(once));
  call_cancel(once);
  show_debug_message("after cancelling itself");
});
let garbage = [];
for (let i = 0; i < 2000; i++) garbage.push({ i: i, list: [i, "item"] });
garbage = null;
show_debug_message("top level done");
