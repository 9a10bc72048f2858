function back_create() {
  this.tag = "back";
  this.image_speed = -1;
}
