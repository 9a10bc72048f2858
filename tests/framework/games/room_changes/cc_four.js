function cc_four() {
  this.where = "four";
}
