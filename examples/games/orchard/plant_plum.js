function plant_plum() {
  this.fruit = "plum";
}
