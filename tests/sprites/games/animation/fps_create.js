function fps_create() {
  this.tag = "fps";
  this.image_index = 3.9;
}
