function plant_pear() {
  this.fruit = "pear";
  this.article = "A";
}
