function record_create() {
  this.tag = "record";
  show_debug_message(`record index ${this.image_index} speed ${this.image_speed} blend ${this.image_blend} alpha ${this.image_alpha}`);
}
