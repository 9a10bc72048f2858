function quest_step() {
  this.frame += 1;
  show_debug_message(`frame ${this.frame}`);
}
