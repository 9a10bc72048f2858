// Each script's top level runs once the game has loaded, in the order of the scripts.
function scr_first() {
    return "first";
}
show_debug_message("top level of scr_first");
