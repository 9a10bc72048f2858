function net_web() {
  const load = globalThis.async_load;
  show_debug_message(`web event: id = ${ds_map_find_value(load, "id")}, status = ${ds_map_find_value(load, "status")}, the queued map: ${load === this.map}`);
}
