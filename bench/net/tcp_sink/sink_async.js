// Says when a round's bytes have all arrived (the bytes are only counted), then counts anew.
function sink_async() {
  const load = globalThis.async_load;
  if (ds_map_find_value(load, "type") !== network_type_data) return;
  this.total += ds_map_find_value(load, "size");
  if (this.total >= this.expected) {
    show_debug_message(`received ${this.total}`);
    this.total = 0;
  }
}
