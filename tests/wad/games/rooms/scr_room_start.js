function scr_room_start() {
    show_debug_message("room creation code");
}
