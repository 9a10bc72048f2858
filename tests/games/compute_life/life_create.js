// Life on a 128 x 128 torus by a compute shader over two compute buffers, 64 generations with the
// population printed every 8; then a prefix sum through the raw GPU objects, whose last element is
// printed when its read-back buffer is mapped.
// The game calls each script file's named function, so the helpers live inside it.
function life_create() {
  const LIFE_SIDE = 128;
  const LIFE_WGSL = `
  @group(0) @binding(0) var<storage, read> current: array<u32>;
  @group(0) @binding(1) var<storage, read_write> next: array<u32>;
  const N = 128u;
  @compute @workgroup_size(8, 8)
  fn main(@builtin(global_invocation_id) id: vec3u) {
    if (id.x >= N || id.y >= N) { return; }
    var count = 0u;
    for (var dy = 0u; dy < 3u; dy++) {
      for (var dx = 0u; dx < 3u; dx++) {
        if (dx == 1u && dy == 1u) { continue; }
        let x = (id.x + dx + N - 1u) % N;
        let y = (id.y + dy + N - 1u) % N;
        count += current[y * N + x];
      }
    }
    let alive = current[id.y * N + id.x];
    next[id.y * N + id.x] = select(0u, 1u, count == 3u || (alive == 1u && count == 2u));
  }`;

  // An inclusive scan of 256 floats in one workgroup: each step adds the element `offset` before,
  // read and written on opposite sides of a barrier.
  const SCAN_WGSL = `
  @group(0) @binding(0) var<storage, read_write> data: array<f32, 256>;
  var<workgroup> partial: array<f32, 256>;
  @compute @workgroup_size(256)
  fn main(@builtin(local_invocation_index) i: u32) {
    partial[i] = data[i];
    workgroupBarrier();
    for (var offset = 1u; offset < 256u; offset *= 2u) {
      var add = 0.0;
      if (i >= offset) { add = partial[i - offset]; }
      workgroupBarrier();
      partial[i] += add;
      workgroupBarrier();
    }
    data[i] = partial[i];
  }`;

  function life_population(buffer) {
    const cells = buffer.toIntArray();
    let population = 0;
    for (let i = 0; i < cells.length; i++) population += cells[i];
    return population;
  }

  function life_run() {
    const cells = [];
    // A soup from a small linear congruential generator (exact in doubles), the same on every run.
    let seed = 12345;
    for (let i = 0; i < LIFE_SIDE * LIFE_SIDE; i++) {
      seed = (seed * 75 + 74) % 65537;
      cells.push(seed % 8 < 3 ? 1 : 0);
    }
    const boards = [new ComputeBuffer(LIFE_SIDE * LIFE_SIDE * 4), new ComputeBuffer(LIFE_SIDE * LIFE_SIDE * 4)];
    boards[0].fromIntArray(cells);
    const shader = new ComputeShader(LIFE_WGSL);
    shader.__addUniform({ name: "current", group: 0, binding: 0, type: 6 });
    shader.__addUniform({ name: "next", group: 0, binding: 1, type: 6 });
    const current = shader.getUniform("current");
    const next = shader.getUniform("next");
    show_debug_message(`generation 0 population ${life_population(boards[0])}`);
    for (let generation = 1; generation <= 64; generation++) {
      shader.setBuffer(current, boards[(generation - 1) % 2]);
      shader.setBuffer(next, boards[generation % 2]);
      shader.dispatch(LIFE_SIDE / 8, LIFE_SIDE / 8);
      if (generation % 8 == 0) show_debug_message(`generation ${generation} population ${life_population(boards[generation % 2])}`);
    }
    globalThis.lifeBoard = boards[0].toIntArray();
    shader.destroy();
    boards[0].destroy();
    boards[1].destroy();
  }

  // Buffer usages are numbers (GPUBufferUsage has no members): storage 128, copy-destination 8,
  // copy-source 4, map-read 1.
  function life_prefix_sum(device) {
    const module = device.createShaderModule({ code: SCAN_WGSL });
    const pipeline = device.createComputePipeline({ layout: "auto", compute: { module: module, entryPoint: "main" } });
    const data = device.createBuffer({ size: 1024, usage: 128 | 8 | 4 });
    const values = [];
    for (let i = 0; i < 256; i++) values.push(i + 1);
    device.queue.writeBuffer(data, 0, values);
    const bindGroup = device.createBindGroup({
      layout: pipeline.getBindGroupLayout(0),
      entries: [{ binding: 0, resource: { buffer: data } }],
    });
    const readback = device.createBuffer({ size: 1024, usage: 1 | 8 });
    const encoder = device.createCommandEncoder();
    const pass = encoder.beginComputePass();
    pass.setPipeline(pipeline);
    pass.setBindGroup(0, bindGroup);
    pass.dispatchWorkgroups(1);
    pass.end_();
    encoder.copyBufferToBuffer(data, 0, readback, 0, 1024);
    device.queue.submit([encoder.finish()]);
    readback.mapAsync(GPUMapMode.READ, (status, buffer) => {
      const range = buffer.getMappedRange();
      show_debug_message(`prefix sum status ${status} last ${range.at(255)} first ${range.at(0)}`);
      buffer.unmap();
    });
  }

  // What the compute classes refuse, as a script sees it.
  function life_checks() {
    const report = (what, f) => {
      try {
        f();
        show_debug_message(`${what}: nothing raised`);
      } catch (e) {
        show_debug_message(`${what}: ${typeof e == "string" ? e : e.message}`);
      }
    };
    report("ComputeBuffer()", () => ComputeBuffer(16));
    const ten = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
    const buffer = new ComputeBuffer(64);
    show_debug_message(`never written ${buffer.toIntArray(4)}`);
    report("fromIntArray(ten, 2)", () => buffer.fromIntArray(ten, 2));
    const binary = buffer_create(64, buffer_fixed, 1);
    report("toBuffer(b, 0, 64, 8)", () => buffer.toBuffer(binary, 0, 64, 8));
    buffer_delete(binary);
    const shader = new ComputeShader(LIFE_WGSL);
    shader.__addUniform({ name: "current", group: 0, binding: 0, type: 6 });
    shader.__addUniform({ name: "next", group: 0, binding: 1, type: 6 });
    shader.setBuffer(shader.getUniform("current"), buffer);
    report("dispatch without next", () => shader.dispatch(1));
    report("setFloat on current", () => shader.setFloat(shader.getUniform("current"), 1));
    shader.destroy();
    report("dispatch after destroy", () => shader.dispatch(1));
    buffer.destroy();
  }

  life_checks();
  life_run();
  globalThis.lifeDevice = GPU.requestAdapter().requestDevice();
  life_prefix_sum(lifeDevice);
  globalThis.lifeSteps = 0;
}
