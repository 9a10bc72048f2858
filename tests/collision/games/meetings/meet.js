// The instance met is `other`.
function meet() {
  show_debug_message(`step ${globalThis.step}: ${this.label} meets ${other.label}`);
}
