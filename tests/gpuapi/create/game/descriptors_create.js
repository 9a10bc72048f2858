// The device's creation methods as a game's script drives them on the runtime's device, drawn
// headless: descriptors that are accepted give their objects, wrong ones raise their own errors,
// and sizes the device refuses raise nothing.
function descriptors_create() {
  const device = GPU.requestAdapter().requestDevice();

  function attempt(name, f) {
    try {
      f();
      console.log("{}: ok", name);
    } catch (e) {
      // Argument-count errors are thrown as plain strings.
      if (typeof e === "string") console.log("{}: {}", name, e);
      else console.log("{}: {}: {}", name, e.name, e.message);
    }
  }

  const vertexCode = `
  @vertex fn vs(@location(0) p: vec4f) -> @builtin(position) vec4f { return p; }
  @fragment fn fs() -> @location(0) vec4f { return vec4f(1.0); }`;
  const module = device.createShaderModule({ code: vertexCode });
  const target = { format: "bgra8unorm", blend: { color: {}, alpha: {} } };

  function pipeline(vertexFormat, layout) {
    return device.createRenderPipeline({
      vertex: {
        module,
        entryPoint: "vs",
        buffers: [{ arrayStride: 4, attributes: [{ format: vertexFormat, offset: 0, shaderLocation: 0 }] }],
      },
      fragment: { module, entryPoint: "fs", targets: [target] },
      layout,
    });
  }

  attempt("unorm10-10-10-2", () => pipeline("unorm10-10-10-2", "auto"));
  attempt("uint8", () => pipeline("uint8", "auto"));
  attempt("layout Auto", () => pipeline("unorm10-10-10-2", "Auto"));
  attempt("layout null", () => pipeline("unorm10-10-10-2", null));
  attempt("RGBA8UNORM", () => device.createTexture({ size: [4, 4], format: "RGBA8UNORM", usage: GPUTextureUsage.COPY_DST }));
  attempt("rgba8unorm", () => device.createTexture({ size: [4, 4], format: "rgba8unorm", usage: GPUTextureUsage.COPY_DST }));
  attempt("a number", () => device.createBuffer(16));
  attempt("no descriptor", () => device.createBuffer());
  attempt("entries not an array", () => device.createBindGroupLayout({ entries: { 0: {}, length: 1 } }));
  attempt("a buffer as a resource", () => {
    const layout = device.createBindGroupLayout({ entries: [{ binding: 0, visibility: 4, buffer: { type: "storage" } }] });
    const buffer = device.createBuffer({ size: 16, usage: 128 });
    device.createBindGroup({ layout, entries: [{ binding: 0, resource: buffer }] });
  });
  attempt("on a queue", () => device.createBuffer.call(device.queue, { size: 16, usage: 8 }));

  const querySet = device.createQuerySet({ type: "occlusion", count: 3 });
  console.log("query set: {} {}", querySet.type, querySet.count);
  querySet.destroy();

  // A layout-auto compute pipeline whose constants size its workgroup and scale its results.
  const computeCode = `
  override WIDTH: u32 = 1u;
  override SCALE: f32 = 1.0;
  @group(0) @binding(0) var<storage, read_write> data: array<f32>;
  @compute @workgroup_size(WIDTH) fn main(@builtin(global_invocation_id) id: vec3u) {
    data[id.x] = f32(id.x) * SCALE;
  }`;
  const compute = device.createComputePipeline({
    compute: { module: device.createShaderModule({ code: computeCode }), constants: { WIDTH: 8, SCALE: "0.5" } },
    layout: "auto",
  });
  attempt("compute without layout", () =>
    device.createComputePipeline({ compute: { module: device.createShaderModule({ code: computeCode }) } }));

  // Sizes the device refuses reach it and raise nothing here.
  attempt("a 2^40-byte buffer", () => device.createBuffer({ size: 2 ** 40, usage: 8 }));
  attempt("a negative size", () => device.createBuffer({ size: -1, usage: 8 }));

  // The constants reach the pipeline: one group of WIDTH (8) threads writes index times SCALE (0.5).
  const storage = device.createBuffer({ size: 32, usage: 128 | 4 });
  const readback = device.createBuffer({ size: 32, usage: 1 | 8, label: "readback" });
  const group = device.createBindGroup({
    layout: compute.getBindGroupLayout(0),
    entries: [{ binding: 0, resource: { buffer: storage } }],
  });
  const encoder = device.createCommandEncoder({ label: "compute" });
  const pass = encoder.beginComputePass();
  pass.setPipeline(compute);
  pass.setBindGroup(0, group);
  pass.dispatchWorkgroups(1);
  pass.end_();
  encoder.copyBufferToBuffer(storage, 0, readback, 0, 32);
  device.queue.submit([encoder.finish()]);
  readback.mapAsync(GPUMapMode.READ, (status, buffer) => {
    const range = buffer.getMappedRange();
    const values = [];
    for (let i = 0; i < 8; i++) values.push(range.at(i));
    console.log("mapped {}: {}", status, values);
    game_end();
  });
}
