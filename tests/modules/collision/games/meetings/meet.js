// The instance met is found through the other target (-2).
function meet() {
  show_debug_message(`step ${globalThis.step}: ${this.label} meets ${instance_find(-2, 0).label}`);
}
