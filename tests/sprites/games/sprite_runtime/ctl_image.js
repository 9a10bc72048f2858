function ctl_image() {
  const load = globalThis.async_load;
  const id = ds_map_find_value(load, "id");
  const which = id === this.ext ? "the bundled sprite" : id === this.bad ? "the undecodable one" : `${id}`;
  const status = ds_map_find_value(load, "status");
  if (id === -1) {
    show_debug_message(`image event for ${which}, status ${status}`);
  } else {
    show_debug_message(`image event for ${which}, status ${status}: number ${sprite_get_number(id)}, ${sprite_get_width(id)} x ${sprite_get_height(id)}, origin ${sprite_get_xoffset(id)},${sprite_get_yoffset(id)}`);
  }
}
