function cc_one() {
  this.where = "one";
}
