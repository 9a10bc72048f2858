// Frame callbacks and completions in a running game, where collections run: the callbacks make
// garbage, the mapped buffer is held by nothing but its pending mapping, and the completions run
// in the device's tick at the end of the frame.
function garbage(n) {
  let kept = [];
  for (let i = 0; i < n; i++) kept = [{ i: i }, kept.length];
  return kept.length;
}

const device = GPU.requestAdapter().requestDevice();
const order = [];
GPU.requestAnimationFrame(() => {
  garbage(500);
  order.push("outer");
  GPU.requestAnimationFrame(() => {
    garbage(500);
    order.push("inner");
  });
  order.push("outer end");
});
order.push("returned");
show_debug_message(order.join(","));

(function () {
  const buffer = device.createBuffer({ size: 16, usage: 1 | 8 }); // map-read, copy-destination
  buffer.mapAsync(GPUMapMode.READ, (status, mapped) => {
    garbage(500);
    show_debug_message(`mapped ${status} ${mapped.mapState} ${mapped.size}`);
  });
})();
garbage(5000);
device.queue.onSubmittedWorkDone((status) => show_debug_message(`work done ${status}`));
show_debug_message("top level done");
