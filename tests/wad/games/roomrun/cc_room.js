// Runs with the global object as this.
function cc_room() {
  probe("room", this);
}
