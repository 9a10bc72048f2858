// Frame callbacks and completions on the runtime's device: the callbacks make garbage, the mapped
// buffer is held by nothing but its pending mapping, and the completions run in the device's tick
// at the end of the frame.
function model_garbage(n) {
  let kept = [];
  for (let i = 0; i < n; i++) kept = [{ i: i }, kept.length];
  return kept.length;
}

function model_create() {
  const say = show_debug_message;
  this.frame = 0;
  const device = GPU.requestAdapter().requestDevice();

  const order = [];
  GPU.requestAnimationFrame(() => {
    model_garbage(500);
    order.push("outer");
    GPU.requestAnimationFrame(() => {
      model_garbage(500);
      order.push("inner");
    });
    order.push("outer end");
  });
  order.push("returned");
  say(`frame callbacks: ${order.join(",")}`);

  say(`missing texture: ${GPU.getResourceTexture(0x7654321)}`);
  say(`limits: ${Object.keys(GPU.requestAdapter().limits).length}`);

  // map-read and copy-destination; nothing but the pending mapping holds the buffer object
  device.createBuffer({ size: 16, usage: 1 | 8 }).mapAsync(GPUMapMode.READ, (status, mapped) => {
    model_garbage(500);
    say(`mapped: ${status} ${mapped.mapState} ${mapped.size}`);
  });
  model_garbage(5000);
  device.queue.onSubmittedWorkDone((status) => say(`work done: ${status}`));
  say("create done");
}
