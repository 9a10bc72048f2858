function dr_begin() { show_debug_message(`begin ${this.x}`); }
