function plant_apple() {
  this.fruit = "apple";
}
