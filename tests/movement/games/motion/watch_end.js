// After the step's motion.
function watch_end() {
  show_debug_message(`${this.label}: end step at (${this.x}, ${this.y}) speed ${this.speed} direction ${this.direction} hspeed ${this.hspeed} vspeed ${this.vspeed}`);
}
