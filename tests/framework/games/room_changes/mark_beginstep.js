function mark_beginstep() {
  show_debug_message(`mark in ${this.where} BeginStep`);
  if (this.where == "four") room_goto(rm_keep);
}
