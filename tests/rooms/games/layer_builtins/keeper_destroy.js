// Takes away the element before its own on the layer being emptied of instances.
function keeper_destroy() {
  show_debug_message(`keeper destroyed, removing the sprite element before it`);
  layer_sprite_destroy(globalThis.far_sprite);
}
