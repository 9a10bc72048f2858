function cc_two() {
  this.where = "two";
}
