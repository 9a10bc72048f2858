// Keeps every object it makes, without end. The first time the error is caught and what was kept
// is let go, so the game goes on; the second time nothing catches it and the run ends.
function hoarder_step() {
  this.steps = (this.steps ?? 0) + 1;
  show_debug_message(`step ${this.steps}`);
  const hoard = [];
  if (this.steps === 1) {
    try {
      for (;;) hoard.push({ n: hoard.length, s: [hoard.length] });
    } catch (e) {
      show_debug_message(`caught ${e.name}: ${e.message}, more than 10000 kept: ${hoard.length > 10000}`);
    }
    return;
  }
  for (;;) hoard.push({ n: hoard.length, s: [hoard.length] });
}
