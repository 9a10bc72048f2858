// The options' config text reaches os_get_config, and the options' game speed game_get_speed.
show_debug_message(`config: ${os_get_config()}`);
show_debug_message(`speed: ${game_get_speed(gamespeed_fps)} fps, ${game_get_speed(gamespeed_microseconds)} us`);
game_end(0);
function scr_main() {}
