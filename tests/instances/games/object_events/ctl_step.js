function ctl_step() {
  event_inherited();
  show_debug_message(`exists ${object_exists(obj_child)} ${object_exists(-1)} ${object_exists(99999)}`);
  show_debug_message(`names ${object_get_name(obj_child)} ${object_get_name(-1)} ${object_get_name(500)}`);
  show_debug_message(`parents ${object_get_parent(obj_child) === obj_parent} ${object_get_parent(obj_parent)} ${object_get_parent(-1)}`);
  show_debug_message(`ancestors ${object_is_ancestor(obj_child, obj_parent)} ${object_is_ancestor(obj_parent, obj_child)} ${object_is_ancestor(obj_child, obj_child)} ${object_is_ancestor(obj_child, -1)}`);
  show("ancestor of no object", () => object_is_ancestor(-1, obj_parent));
  show("ancestor of a string", () => object_is_ancestor("obj_child", obj_parent));
  show_debug_message(`defaults ${object_get_persistent(obj_parent)} ${object_get_visible(obj_parent)} ${object_get_visible(-1)}`);
  object_set_persistent(obj_parent, true);
  object_set_visible(obj_parent, false);
  object_set_visible(-1, true);
  show_debug_message(`changed ${object_get_persistent(obj_parent)} ${object_get_visible(obj_parent)}`);
  object_set_persistent(obj_parent, false);
  show_debug_message(`components ${object_get_sprite(obj_child)} ${object_get_mask(obj_child)} ${object_get_solid(obj_child)} ${object_get_physics(obj_child)}`);
  show("sprite of no object from a string", () => object_set_sprite(-1, "spr"));
  show("numeric id", () => object_exists(1));
  game_end();
}
