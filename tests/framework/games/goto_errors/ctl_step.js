function ctl_step() {
  show_debug_message(`ctl Step`);
  this.steps = (this.steps ?? 0) + 1;
  if (this.steps == 1) {
    try { room_goto(12345); } catch (e) { show_debug_message(`error: ${e.message}`); }
    try { room_goto("x"); } catch (e) { show_debug_message(`error: ${e.message ?? e}`); }
    try { room_goto({}); } catch (e) { show_debug_message(`error: ${e.message}`); }
    room_goto(1);
  }
  if (this.steps == 2) game_end(2);
}
