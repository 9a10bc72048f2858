function rider_end_step() {
  show_debug_message(`${this.label}: (${this.x}, ${this.y}) position ${this.path_position} speed ${this.path_speed} index ${this.path_index === -1 ? -1 : path_get_name(this.path_index)} motion ${this.speed} ${this.direction}`);
}
