function switch_create() {
  this.image_speed = 0;
  show_debug_message(`switch sprite ${this.sprite_index === spr_four} mask ${this.mask_index === spr_three} number ${this.image_number}`);
  show_debug_message(`switch size ${this.sprite_width} x ${this.sprite_height} origin ${this.sprite_xoffset}, ${this.sprite_yoffset}`);
  this.image_xscale = 2;
  this.image_yscale = -0.5;
  show_debug_message(`switch scaled ${this.sprite_width} x ${this.sprite_height} origin ${this.sprite_xoffset}, ${this.sprite_yoffset}`);
  this.image_index = 5.5;
  this.sprite_index = spr_four;
  show_debug_message(`switch same sprite ${this.image_index}`);
  this.sprite_index = spr_three;
  show_debug_message(`switch three ${this.image_index} number ${this.image_number} width ${this.sprite_width}`);
  this.image_index = 7.25;
  this.sprite_index = spr_empty;
  show_debug_message(`switch empty ${this.image_index} number ${this.image_number}`);
  this.sprite_index = spr_hidden;
  show_debug_message(`switch hidden ${this.sprite_index} global ${typeof spr_hidden} width ${this.sprite_width}`);
  this.mask_index = obj_plain;
  show_debug_message(`switch mask of an object ${this.mask_index}`);
  try {
    this.sprite_index = "spr_four";
  } catch (e) {
    show_debug_message(`switch text: ${e}`);
  }

  object_set_sprite(obj_plain, obj_plain);
  show_debug_message(`object sprite from an object ${object_get_sprite(obj_plain)}`);
  object_set_sprite(obj_plain, spr_three);
  object_set_mask(obj_plain, spr_four);
  const made = instance_create_depth(0, 0, 0, obj_plain);
  show_debug_message(`object defaults ${object_get_sprite(obj_plain) === spr_three} ${made.sprite_index === spr_three} ${made.mask_index === spr_four} ${object_get_mask(obj_clock)}`);
  try {
    object_set_sprite(obj_plain, "spr_four");
  } catch (e) {
    show_debug_message(`object sprite text: ${e}`);
  }
  instance_change.call(made, obj_switch, false);
  show_debug_message(`changed ${made.sprite_index === spr_four} ${made.mask_index === spr_three}`);
  instance_destroy(made);
}
