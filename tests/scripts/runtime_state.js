// The runtime state built-ins: score, lives and health, the frame rate and window size, the user
// global object, the call stack, the overlay flags, the do-nothing built-ins and the PS5 constants.
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : e.name + ": " + e.message;
  }
}

show_debug_message(`at start: score ${score}, lives ${lives}, health ${health}`);
score = 2.9;
lives = "7";
health = "12.5";
show_debug_message(`score ${score} ${is_int32(score)}, lives ${lives} ${is_int32(lives)}, health ${health}`);
show_debug_message(raised(() => { health = {}; }));
show_debug_message(raised(() => { lives = "many"; }));
show_debug_message(`unchanged: lives ${lives}, health ${health}`);

// Without a game loop no frame has been counted.
show_debug_message(`fps ${fps} ${is_int32(fps)}, fps_real ${fps_real}, the same: ${fps === fps_real}`);
show_debug_message(`window ${browser_width} x ${browser_height}`);

variable_global_set("marker", 5);
const userGlobal = globalThis["[[get_user_global]]"]();
show_debug_message(`user global holds marker: ${userGlobal.marker}`);

function inner(depth) { return depth === undefined ? debug_get_callstack() : debug_get_callstack(depth); }
function outer(depth) { return inner(depth); }
show_debug_message(outer().join(""));
show_debug_message(outer(1).join(""));
show_debug_message(`maxDepth 0: ${outer(0).length} lines, -3: ${outer(-3).length} lines`);

show_debug_overlay(true);
show_debug_message(`overlay open after show: ${is_debug_overlay_open()}`);
show_debug_overlay(false, true, 2, 0.5);
show_debug_message(raised(() => show_debug_overlay()));
show_debug_message(raised(() => show_debug_overlay(true, false, "big")));

show_debug_message(`compiled: ${code_is_compiled()}`);
kel_release_mode(true);
debug_event("checkpoint");
show_debug_message(raised(() => debug_event()));

show_debug_message(raised(() => exception_unhandled_handler(5)));
show_debug_message(raised(() => exception_unhandled_handler()));

show_debug_message(`ps5 trigger states: ${ps5_gamepad_trigger_effect_state_off} ` +
  `${ps5_gamepad_trigger_effect_state_weapon_fired} ${ps5_gamepad_trigger_effect_state_intercepted} ` +
  `${is_int64(ps5_gamepad_trigger_effect_state_intercepted)}, type object ${typeof TW_PS5_Gamepad_Trigger_Effects}`);
