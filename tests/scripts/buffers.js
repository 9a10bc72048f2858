// Binary buffers driven from a script: a record of every data type written to a grow buffer and
// read back, texts made between the writes and the reads, digests, base64, compression and the
// copies, and the errors the built-ins raise.
function label(i) { return `text${i}`; }

const b = buffer_create(1, buffer_grow, 1);
buffer_write(b, buffer_u8, 200);
buffer_write(b, buffer_s8, -3);
buffer_write(b, buffer_u16, 65535);
buffer_write(b, buffer_s16, -2);
buffer_write(b, buffer_u32, 4294967295);
buffer_write(b, buffer_s32, -70000);
buffer_write(b, buffer_f16, 1.5);
buffer_write(b, buffer_f32, 0.25);
buffer_write(b, buffer_f64, -1e100);
buffer_write(b, buffer_bool, true);
buffer_write(b, buffer_string, label(1));
buffer_write(b, buffer_text, label(2));
const written = buffer_tell(b);
show_debug_message(`written ${written} of ${buffer_get_size(b)} bytes`);

// Garbage between the writes and the reads: the texts read back are new strings.
let junk = [];
for (let i = 0; i < 2000; i++) junk = [label(i), { i }];

buffer_seek(b, buffer_seek_start, 0);
const types = [buffer_u8, buffer_s8, buffer_u16, buffer_s16, buffer_u32, buffer_s32, buffer_f16, buffer_f32,
               buffer_f64, buffer_bool, buffer_string, buffer_text];
let line = "";
for (const t of types) line = `${line} ${buffer_read(b, t)}`;
show_debug_message(`read:${line}, cursor ${buffer_tell(b)}`);
show_debug_message(`crc ${buffer_crc32(b, 0, written)} md5 ${buffer_md5(b, 0, 12)}`);
show_debug_message(`sha1 ${buffer_sha1(b, 0, 12)}`);
show_debug_message(`base64 ${buffer_base64_encode(b, 0, 12)}`);

const packed = buffer_compress(b, 0, -1);
const unpacked = buffer_decompress(packed);
show_debug_message(`compress ${buffer_get_size(b)} -> ${buffer_get_size(packed)} -> ${buffer_get_size(unpacked)}, same ${buffer_md5(unpacked, 0, -1) === buffer_md5(b, 0, written)}`);

const wrap = buffer_create(4, buffer_wrap, 1);
buffer_copy_stride(b, 0, 2, 4, 3, wrap, 0, 1);
line = "";
for (let i = 0; i < 4; i++) line = `${line} ${buffer_peek(wrap, i, buffer_u8)}`;
show_debug_message(`stride:${line}`);

function attempt(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return e.message ?? `${e}`;
  }
}
show_debug_message(attempt(() => buffer_create(-1, buffer_fixed, 1)));
const none = buffer_create(0, buffer_fixed, 1);
show_debug_message(attempt(() => buffer_read(none, buffer_u8)));
show_debug_message(attempt(() => buffer_copy(wrap, 0, 1, wrap, 0)));
show_debug_message(`exists ${buffer_exists(wrap)} ${buffer_exists(undefined)} ${buffer_get_type(wrap)}`);
buffer_delete(wrap);
show_debug_message(attempt(() => buffer_tell(wrap)));
