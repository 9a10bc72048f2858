function copy_create() {
  if (this.copied) return;
  this.copied = true;
  this.image_index = 2;
  this.image_speed = 0;
  this.image_blend = 0x00ff00;
  this.image_alpha = 0.25;
  const copy = instance_copy(false);
  show_debug_message(`copy index ${copy.image_index} speed ${copy.image_speed} blend ${copy.image_blend} alpha ${copy.image_alpha}`);
  instance_destroy(copy);
}
