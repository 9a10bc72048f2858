// GPU buffers mapped through each form of mapAsync on the runtime's device: the maps complete at
// the end of the frame, and buffers_step reads and writes their ranges in the frames after.
function buffers_create() {
  const say = show_debug_message;
  const MAP_READ = 1, MAP_WRITE = 2, COPY_SRC = 4, COPY_DST = 8;
  const device = GPU.requestAdapter().requestDevice();
  const queue = device.queue;
  this.frame = 0;
  this.device = device;

  const counting = [];
  for (let i = 0; i < 16; i++) counting.push(i);

  // The whole buffer, with the mode and a callback.
  this.whole = device.createBuffer({ size: 64, usage: MAP_READ | COPY_DST });
  queue.writeBuffer(this.whole, 0, counting);
  this.whole.mapAsync(GPUMapMode.READ, (status, buffer) => say(`whole: status ${status}, ${buffer.mapState}, ${buffer.size} bytes`));
  say(`whole after mapAsync: ${this.whole.mapState}`);
  try {
    this.whole.getMappedRange();
  } catch (e) {
    say(`getMappedRange while pending: ${e.message}`);
  }

  // 16 bytes from byte 16, with the mode, offset, size and callback; the callback in the second
  // place gives way to the fourth.
  this.part = device.createBuffer({ size: 64, usage: MAP_READ | COPY_DST });
  queue.writeBuffer(this.part, 0, counting);
  this.part.mapAsync(MAP_READ, 16, 16, (status) => say(`part: status ${status}`));

  // Written through a range while mapped at creation, then copied into a buffer read back.
  const written = device.createBuffer({ size: 32, usage: MAP_WRITE | COPY_SRC, mappedAtCreation: true });
  const range = written.getMappedRange();
  range.set([1.5, -2], 3);
  written.unmap();
  try {
    range.set([7]);
  } catch (e) {
    say(`set after unmap: ${e.message}`);
  }
  this.check = device.createBuffer({ size: 32, usage: MAP_READ | COPY_DST });
  const encoder = device.createCommandEncoder();
  encoder.copyBufferToBuffer(written, 0, this.check, 0, 32);
  queue.submit([encoder.finish()]);
  this.check.mapAsync(MAP_READ, (status, buffer) => {
    const floats = buffer.getMappedRange();
    const seen = [];
    for (let i = 0; i < 8; i++) seen.push(floats.at(i));
    say(`written: ${seen.join(" ")}`);
  });

  // A map the buffer's usage refuses: the callback gets the failure and nothing is mapped.
  this.refused = device.createBuffer({ size: 16, usage: COPY_DST });
  this.refused.mapAsync(MAP_READ, (status, buffer) => say(`refused: status ${status}, ${buffer.mapState}`));
}
