// The asynchronous save/load event: the save group's event loads the group back, into buffers of
// its own; the load group's event compares what came back with the record and ends the game.
function saver_async() {
  const id = ds_map_find_value(async_load, "id");
  const outcome = `status ${ds_map_find_value(async_load, "status")}, error ${ds_map_find_value(async_load, "error")}`;
  if (id == this.saveId) {
    show_debug_message(`save event: ${outcome}`);
    this.back = buffer_create(1, buffer_grow, 1);
    this.packedBack = buffer_create(1, buffer_grow, 1);
    buffer_async_group_begin("slot1");
    buffer_load_async(this.back, "record.bin", 0, -1);
    buffer_load_async(this.packedBack, "record.z", 0, -1);
    this.loadId = buffer_async_group_end();
    try {
      buffer_delete(this.back);
    } catch (e) {
      show_debug_message(`delete while loading: ${e}`);
    }
    return;
  }
  if (id != this.loadId) return;
  show_debug_message(`load event: ${outcome}`);
  const back = this.back;
  const same = (b) => buffer_md5(b, 0, this.used) == this.md5;
  show_debug_message(`loaded record: ${buffer_get_size(back)} bytes, same: ${same(back)}`);
  const unpacked = buffer_decompress(this.packedBack);
  show_debug_message(`loaded packed record unpacks the same: ${same(unpacked)}`);
  const direct = buffer_load("record.bin");
  show_debug_message(`buffer_load: ${buffer_get_size(direct)} bytes, same: ${same(direct)}`);
  show_debug_message(`buffer_load of a missing file: ${buffer_load("missing.bin")}`);
  for (const b of [back, this.packedBack, unpacked, direct, this.record]) buffer_delete(b);
  game_end(0);
}
