// Every audio event's map, its keys in order.
function board_async() {
  const load = globalThis.async_load;
  const keys = ["type", "group_id", "sound_id", "asset_id", "was_stopped", "queue_id", "buffer_id", "queue_shutdown",
    "channel_index", "data_len"];
  const parts = [];
  for (const key of keys) {
    const value = ds_map_find_value(load, key);
    if (value !== undefined) parts.push(`${key}=${value}`);
  }
  show_debug_message(`frame ${this.frame} async: ${parts.join(" ")}`);
  const ended = ds_map_find_value(load, "sound_id");
  if (ended === undefined) return;
  if (ended === this.ramp) board_play_chime.call(this);
  if (ended === this.chime) this.restAt = this.frame + 1;
}
