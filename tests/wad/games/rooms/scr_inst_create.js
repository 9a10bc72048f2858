function scr_inst_create() {
    show_debug_message("instance creation code");
}
