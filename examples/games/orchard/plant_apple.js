function plant_apple() {
  this.fruit = "apple";
  this.article = "An";
}
