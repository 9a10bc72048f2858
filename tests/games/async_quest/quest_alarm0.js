// Resolving the key runs the rest of the quest's async body right here, inside the alarm.
function quest_alarm0() {
  show_debug_message(`alarm in frame ${this.frame}: the key is given`);
  this.giveKey("the tower key");
  show_debug_message("alarm event ends");
}
