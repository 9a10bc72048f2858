function dr_end() { show_debug_message(`end ${this.x}`); }
