function dr_draw() { show_debug_message(`draw ${this.x}`); }
