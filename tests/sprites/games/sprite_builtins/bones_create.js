function bones_create() {
  show_debug_message(`skeleton sprite: number ${sprite_get_number(spr_bones)}, image_number ${this.image_number}`);
}
