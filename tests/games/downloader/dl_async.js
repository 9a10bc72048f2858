// Each request's final event is printed; progress events are only counted (how many arrive
// depends on how the server's bytes are split). The next request starts after the last one ends.
function dl_async() {
  const load = globalThis.async_load;
  const status = ds_map_find_value(load, "status");
  if (status === 1) {
    this.progress++;
    return;
  }
  const keys = [];
  for (let k = ds_map_find_first(load); k !== undefined; k = ds_map_find_next(load, k)) keys.push(k);
  const id = ds_map_find_value(load, "id");
  const result = ds_map_find_value(load, "result");
  show_debug_message(
    `request ${id === this.request ? "(ours)" : id}: status ${status} http_status ${ds_map_find_value(load, "http_status")}` +
      ` keys ${keys.join(",")}`);
  if (this.step === 0) {
    show_debug_message(`hello text: ${JSON.stringify(result)}`);
    this.step = 1;
    this.request = http_get_file(`${this.base}/blob.bin`, "downloads/blob.bin");
  } else if (this.step === 1) {
    const f = file_bin_open("downloads/blob.bin", 0);
    show_debug_message(`blob: result ${result}, progress events seen ${this.progress > 0}, size ${file_bin_size(f)}`);
    file_bin_close(f);
    this.step = 2;
    const body = buffer_create(16, buffer_grow, 1);
    buffer_write(body, buffer_text, "name=korvel&score=42");
    const headers = ds_map_create();
    ds_map_add(headers, "X-Game", "downloader");
    this.request = http_request(`${this.base}/echo`, "POST", headers, body);
    ds_map_destroy(headers);
  } else {
    show_debug_message(`echo: ${result}`);
    game_end();
  }
}
