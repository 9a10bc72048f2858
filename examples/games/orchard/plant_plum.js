function plant_plum() {
  this.fruit = "plum";
  this.article = "A";
}
