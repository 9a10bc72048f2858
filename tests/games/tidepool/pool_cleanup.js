// The pool lets go of its vertex buffer and format when it goes.
function pool_cleanup() {
  if (this.buffer === undefined) return;
  vertex_delete_buffer(this.buffer);
  vertex_format_delete(this.format);
}
