// The saver writes a record of every data type into a grow buffer, digests and compresses it,
// saves it at once and in an asynchronous group, and secure-saves the player's progress. The
// group's save event (saver_async) loads everything back and compares.
function saver_create() {
  this.frames = 0;
  const record = buffer_create(1, buffer_grow, 1);
  buffer_write(record, buffer_u8, 200);
  buffer_write(record, buffer_s8, -100);
  buffer_write(record, buffer_u16, 60000);
  buffer_write(record, buffer_s16, -30000);
  buffer_write(record, buffer_u32, 4000000);
  buffer_write(record, buffer_s32, -2000000000);
  buffer_write(record, buffer_f16, 1.5);
  buffer_write(record, buffer_f32, 3.25);
  buffer_write(record, buffer_f64, 0.1);
  buffer_write(record, buffer_bool, true);
  buffer_write(record, buffer_string, "h\u00e9llo");
  buffer_write(record, buffer_u64, 1099511627781);
  buffer_write(record, buffer_text, "end");
  const used = buffer_tell(record);
  this.record = record;
  this.used = used;
  show_debug_message(`record: ${used} bytes in a buffer of ${buffer_get_size(record)}`);

  buffer_seek(record, buffer_seek_start, 0);
  const types = [buffer_u8, buffer_s8, buffer_u16, buffer_s16, buffer_u32, buffer_s32, buffer_f16, buffer_f32,
    buffer_f64, buffer_bool, buffer_string, buffer_u64];
  const values = types.map((type) => `${buffer_read(record, type)}`);
  show_debug_message(`read back: ${values.join(" ")}`);

  this.md5 = buffer_md5(record, 0, used);
  show_debug_message(`md5 ${this.md5}`);
  show_debug_message(`sha1 ${buffer_sha1(record, 0, used)}`);
  show_debug_message(`crc32 ${buffer_crc32(record, 0, used)}`);
  show_debug_message(`base64 ${buffer_base64_encode(record, 0, used)}`);

  const packed = buffer_compress(record, 0, used);
  const unpacked = buffer_decompress(packed);
  const same = buffer_md5(unpacked, 0, used) == this.md5;
  show_debug_message(`decompressed: ${buffer_get_size(unpacked)} bytes, same: ${same}`);
  buffer_delete(unpacked);

  buffer_save(record, "record.bin");
  buffer_async_group_begin("slot1");
  const inGroup = buffer_save_async(record, "record.bin", 0, used);
  buffer_save_async(packed, "record.z", 0, buffer_get_size(packed));
  this.saveId = buffer_async_group_end();
  show_debug_message(`save group started: requests ${inGroup}, event ${this.saveId >= 0 ? "queued" : "refused"}`);
  buffer_delete(packed);

  const progress = ds_map_create();
  ds_map_add(progress, "player", "Ada");
  ds_map_add(progress, "level", 7);
  ds_map_add(progress, "gold", 125.5);
  const items = ds_list_create();
  ds_list_add(items, "sword", "shield");
  ds_map_add_list(progress, "inventory", items);
  show_debug_message(`secure save: ${ds_map_secure_save(progress, "progress.sav")}`);
  const loaded = ds_map_secure_load("progress.sav");
  const inventory = ds_map_find_value(loaded, "inventory");
  show_debug_message(`secure load: ${ds_map_find_value(loaded, "player")} level ${ds_map_find_value(loaded, "level")}` +
    ` gold ${ds_map_find_value(loaded, "gold")}` +
    ` with ${ds_list_find_value(inventory, 0)} and ${ds_list_find_value(inventory, 1)}`);
  show_debug_message(`secure load of a missing file: ${ds_map_secure_load("missing.sav")}`);

  const secure = buffer_create(1, buffer_grow, 1);
  show_debug_message(`secure save into a buffer: ${ds_map_secure_save_buffer(progress, secure)}`);
  show_debug_message(`loaded from the buffer's end: ${ds_map_secure_load_buffer(secure)}`);
  buffer_seek(secure, buffer_seek_start, 0);
  const fromBuffer = ds_map_secure_load_buffer(secure);
  show_debug_message(`loaded from its start: ${ds_map_find_value(fromBuffer, "player")}`);
  buffer_save(secure, "progress_buffer.sav");
  buffer_delete(secure);

  const bytes = new ArrayBuffer(8);
  const floats = new Float32Array(bytes);
  floats[0] = 1.5;
  floats[1] = -0.25;
  const view = new DataView(bytes);
  show_debug_message(`floats ${floats[0]} ${floats[1]}, bytes ${view.getUint8(2)} ${view.getUint8(3)},` +
    ` int16 at 6 ${view.getInt16(6)}, float at 4 ${view.getFloat32(4, true)}`);
}
