// A callback's error ends the frame and reaches the run step: the report, then exit code 1.
function fail() { throw new Error("callback failed"); }
call_later(1, time_source_units_frames, fail);
call_later(1, time_source_units_frames, function () { show_debug_message("not reached"); });
show_debug_message("scheduled");
