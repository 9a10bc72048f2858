// Reports the meeting, then steps 200 pixels down, out of the way.
function meet_and_leave() {
  show_debug_message(`step ${globalThis.step}: ${this.label} meets ${instance_find(-2, 0).label} and steps away`);
  this.y += 200;
}
