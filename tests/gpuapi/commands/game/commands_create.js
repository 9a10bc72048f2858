// The queue's uploads, a refused submit, a render pass and a compute pass recorded by a script on
// the runtime's device; every result lands in a mappable buffer that commands_step reads.
function commands_create() {
  const say = show_debug_message;
  const MAP_READ = 1, COPY_SRC = 4, COPY_DST = 8, STORAGE = 128;
  const device = GPU.requestAdapter().requestDevice();
  const queue = device.queue;
  this.frame = 0;
  const report = (what, action) => {
    try {
      action();
      say(`${what}: done`);
    } catch (e) {
      say(`${what}: ${typeof e == "string" ? e : e.message}`);
    }
  };
  const readable = (size) => device.createBuffer({ size: size, usage: MAP_READ | COPY_DST });

  // Four numbers are 16 bytes of floats; from element 1, the last three.
  this.four = readable(32);
  queue.writeBuffer(this.four, 0, [1, 2, 3, 4]);
  queue.writeBuffer(this.four, 16, [1, 2, 3, 4], 1);
  report("three elements from element 1, four of them", () => queue.writeBuffer(this.four, 0, [1, 2, 3], 1, 3));
  report("a buffer index that names no buffer", () => queue.writeBuffer(this.four, 0, 4321));

  // One element of writeTexture is one texel's four bytes.
  const COPY = GPUTextureUsage.COPY_SRC | GPUTextureUsage.COPY_DST | GPUTextureUsage.RENDER_ATTACHMENT;
  const texel = device.createTexture({ size: [1, 1], format: "rgba8unorm", usage: COPY });
  queue.writeTexture({ texture: texel }, [255], {}, [1]);
  this.texel = readable(256);
  let encoder = device.createCommandEncoder();
  encoder.copyTextureToBuffer({ texture: texel }, { buffer: this.texel, bytesPerRow: 256 }, [1]);
  queue.submit([encoder.finish()]);

  // A render bundle among the command buffers: nothing is submitted, so the clear never runs.
  this.kept = readable(16);
  queue.writeBuffer(this.kept, 0, [5, 6, 7, 8]);
  encoder = device.createCommandEncoder();
  encoder.clearBuffer(this.kept);
  const commands = encoder.finish();
  const bundle = device.createRenderBundleEncoder({ colorFormats: ["rgba8unorm"] }).finish();
  report("submit with a bundle", () => queue.submit([commands, bundle]));

  // A render pass that only clears, ended with end_.
  const target = device.createTexture({ size: [1, 1], format: "rgba8unorm", usage: COPY });
  encoder = device.createCommandEncoder();
  encoder.label = "frame";
  const pass = encoder.beginRenderPass({
    colorAttachments: [{ view: target.createView(), loadOp: "clear", storeOp: "store", clearValue: [0, 1, 0, 1] }],
  });
  say(`pass: end ${typeof pass.end}, end_ ${typeof pass.end_}, label ${encoder.label}`);
  pass.end_();
  this.cleared = readable(256);
  encoder.copyTextureToBuffer({ texture: target }, { buffer: this.cleared, bytesPerRow: 256 }, { width: 1 });
  queue.submit([encoder.finish()]);

  // A compute pass of 4 x 1 x 1 workgroups of two: the first eight values doubled plus one.
  const module = device.createShaderModule({ code: `
    @group(0) @binding(0) var<storage, read_write> values: array<u32>;
    @compute @workgroup_size(2) fn main(@builtin(global_invocation_id) id: vec3u) {
      values[id.x] = values[id.x] * 2u + 1u;
    }` });
  const pipeline = device.createComputePipeline({ layout: "auto", compute: { module: module, entryPoint: "main" } });
  const values = device.createBuffer({ size: 40, usage: STORAGE | COPY_SRC | COPY_DST });
  const binary = buffer_create(40, buffer_fixed, 1);
  for (let i = 0; i < 10; i++) buffer_poke(binary, i * 4, buffer_u32, i);
  queue.writeBuffer(values, 0, binary);
  buffer_delete(binary);
  const group = device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries: [{ binding: 0, resource: { buffer: values } }] });
  encoder = device.createCommandEncoder();
  const compute = encoder.beginComputePass();
  compute.setPipeline(pipeline);
  compute.setBindGroup(0, group);
  compute.dispatchWorkgroups(4);
  compute.end_();
  this.doubled = readable(40);
  encoder.copyBufferToBuffer(values, 0, this.doubled, 0, 40);
  queue.submit([encoder.finish()]);

  for (const b of [this.four, this.texel, this.kept, this.cleared, this.doubled]) b.mapAsync(GPUMapMode.READ);
}
