// Calls the function of the script loaded before it.
function scr_second() {
    return "second after " + scr_first();
}
show_debug_message(scr_second());
