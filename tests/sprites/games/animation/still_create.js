function still_create() {
  // No movement, no events.
  this.tag = "still";
  this.image_speed = 0;
}
