function mover_step() {
  show_debug_message(`mover step x ${this.x} image ${this.image_index}`);
}
