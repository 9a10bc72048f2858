function cc_keep() {
  this.where = "keep";
}
