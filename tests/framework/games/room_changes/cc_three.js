function cc_three() {
  this.where = "three";
}
