// Frame 1: the mapped results, read in a fixed order.
function commands_step() {
  this.frame += 1;
  if (this.frame != 1) return;
  const say = show_debug_message;
  const floats = (buffer, count) => {
    const range = buffer.getMappedRange();
    const seen = [];
    for (let i = 0; i < count; i++) seen.push(range.at(i));
    return seen.join(" ");
  };
  // `count` values of `size` bytes, copied out of the range into a binary buffer.
  const values = (buffer, count, size, type) => {
    const binary = buffer_create(count * size, buffer_fixed, 1);
    buffer.getMappedRange().toBuffer(binary, 0, count * size, 0);
    const seen = [];
    for (let i = 0; i < count; i++) seen.push(buffer_peek(binary, i * size, type));
    buffer_delete(binary);
    return seen.join(" ");
  };
  say(`writeBuffer: ${floats(this.four, 8)}`);
  say(`writeTexture([255]): ${values(this.texel, 4, 1, buffer_u8)}`);
  say(`after the refused submit: ${floats(this.kept, 4)}`);
  say(`cleared texel: ${values(this.cleared, 4, 1, buffer_u8)}`);
  say(`doubled: ${values(this.doubled, 10, 4, buffer_u32)}`);
  game_end(0);
}
