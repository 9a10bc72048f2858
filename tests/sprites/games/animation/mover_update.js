// The movement hook runs before the image advance: x has moved by the time the image has.
function mover_update() {
  show_debug_message(`mover update x ${this.x} image ${this.image_index}`);
}
