function plant_pear() {
  this.fruit = "pear";
}
