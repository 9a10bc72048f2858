// The maps complete at the end of frame 1; in frame 2 the ranges are read, and refused past their
// ends and after unmap.
function buffers_step() {
  this.frame += 1;
  const say = show_debug_message;
  say(`frame ${this.frame}: ${this.whole.mapState}`);
  if (this.frame != 2) return;

  const whole = this.whole.getMappedRange();
  say(`whole range: ${whole.at(0)} .. ${whole.at(15)}`);
  const report = (what, action) => {
    try {
      action();
      say(`${what}: done`);
    } catch (e) {
      say(`${what}: ${e.message}`);
    }
  };
  report("at(16)", () => whole.at(16));
  report("at(-1)", () => whole.at(-1));
  report("set on a read range", () => whole.set([1]));

  const binary = buffer_create(32, buffer_fixed, 1);
  whole.toBuffer(binary, 0, 16, 8);
  say(`toBuffer: ${buffer_peek(binary, 0, buffer_f32)} ${buffer_peek(binary, 12, buffer_f32)}`);
  report("toBuffer past the binary buffer", () => whole.toBuffer(binary, 24, 16, 0));

  const part = this.part.getMappedRange(16);
  say(`part range: ${part.at(0)} .. ${part.at(3)}`);
  report("part at(4)", () => part.at(4));
  report("part range from byte 0", () => this.part.getMappedRange(0).at(0));

  this.whole.unmap();
  report("at after unmap", () => whole.at(0));
  report("unmap again", () => this.whole.unmap());
  this.whole.destroy();
  buffer_delete(binary);
  game_end(0);
}
