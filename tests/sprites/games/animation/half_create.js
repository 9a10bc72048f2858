function half_create() {
  this.tag = "half";
  this.image_speed = 0.5;
}
