function dr_gui() { show_debug_message(`gui ${this.x}`); }
