// Every message goes back to its sender as a binary message.
function echo_async() {
  const load = globalThis.async_load;
  if (ds_map_find_value(load, "type") !== network_type_data) return;
  network_send_raw(ds_map_find_value(load, "id"), ds_map_find_value(load, "buffer"), ds_map_find_value(load, "size"),
                   network_send_binary);
}
