// Vertex formats and vertex buffers from a script: a format's description, buffers built in loops
// (collections run while the handles live only in script variables), copies to and from binary
// buffers, a handle that is dropped, and the errors as scripts see them.
function attempt(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e instanceof Error ? `${e.name}: ${JSON.stringify(e.message)}` : e}`);
  }
}

vertex_format_begin();
vertex_format_add_position();
vertex_format_add_colour();
vertex_format_add_texcoord();
const format = vertex_format_end();
const info = vertex_format_get_info(format);
show_debug_message(`stride ${info.stride}, ${info.num_elements} elements`);
for (const e of info.elements) show_debug_message(`  usage ${e.usage} type ${e.type} size ${e.size} offset ${e.offset}`);

// 1,639 vertices of 20 bytes overflow the first 32,768 bytes once.
const vb = vertex_create_buffer();
vertex_begin(vb, format);
for (let i = 0; i < 1639; i++) {
  vertex_texcoord(vb, i / 1639, 0);
  vertex_position(vb, i, -i);
  vertex_colour(vb, c_white, 1);
}
vertex_end(vb);
show_debug_message(`built ${vertex_get_number(vb)} vertices in ${vertex_get_buffer_size(vb)} bytes`);

// Out to a binary buffer and back in.
const bytes = buffer_create_from_vertex_buffer_ext(vb, buffer_grow, 1, 1637, 10);
show_debug_message(`copied ${buffer_get_size(bytes)} bytes; x of the first is ${buffer_peek(bytes, 0, buffer_f32)}`);
const again = vertex_create_buffer_from_buffer(bytes, format);
show_debug_message(`back in: ${vertex_get_number(again)} vertices, ${vertex_get_buffer_size(again)} bytes of room`);

// Many short-lived buffers: the dropped handles are collected, their buffers stay until deleted.
let kept = [];
for (let n = 0; n < 50; n++) {
  const b = vertex_create_buffer_ext(64);
  vertex_begin(b, format);
  vertex_position(b, n, n);
  vertex_colour(b, c_red, 0.5);
  vertex_texcoord(b, 0, 0);
  vertex_end(b);
  if (n % 10 === 0) kept.push(b);
}
show_debug_message(`kept ${kept.length}: ${kept.map(vertex_get_number).join(" ")}`);
for (const b of kept) vertex_delete_buffer(b);
attempt("deleted buffer written", () => vertex_position(kept[0], 0, 0));
attempt("deleted buffer counted", () => vertex_get_number(kept[0]));

attempt("half a vertex ended", () => { vertex_begin(vb, format); vertex_position(vb, 0, 0); vertex_end(vb); });
attempt("position twice", () => vertex_position(vb, 0, 0));
attempt("a normal", () => { vertex_colour(vb, 0, 1); vertex_texcoord(vb, 0, 0); vertex_normal(vb, 0, 0, 1); });
attempt("not a buffer", () => vertex_get_number({}));
attempt("a number", () => vertex_begin(3, format));
attempt("submit before end", () => vertex_submit(vertex_create_buffer(), pr_trianglelist, -1));
attempt("negative offset", () => vertex_submit_ext(again, pr_trianglelist, -1, -1, 3));
attempt("bad custom type", () => { vertex_format_begin(); vertex_format_add_custom(vertex_type_ubyte4 + 1, vertex_usage_colour); });
attempt("bad custom usage", () => vertex_format_add_custom(vertex_type_float1, vertex_usage_sample + 1));
attempt("end twice", () => { vertex_format_end(); return vertex_format_end(); });
attempt("unknown format", () => vertex_format_get_info(-7));
vertex_delete_buffer(vb);
vertex_delete_buffer(again);
buffer_delete(bytes);
vertex_format_delete(format);
attempt("deleted format", () => vertex_format_get_info(format));
