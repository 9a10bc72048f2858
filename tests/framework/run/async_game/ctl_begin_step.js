// The first Begin Step asks for the next room.
function ctl_begin_step() {
  show_debug_message("Begin Step");
  if (this.asked) return;
  this.asked = true;
  room_goto(rm_two);
}
