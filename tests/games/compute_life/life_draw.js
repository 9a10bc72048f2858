// The last board, drawn by a render pipeline of the script's own into the window's colour view:
// a live cell shows the cell sprite's texture, a dead one the dark backdrop.
function life_draw() {
  const BOARD_WGSL = `
  @group(0) @binding(0) var<storage, read> board: array<f32>;
  @group(0) @binding(1) var tile: texture_2d<f32>;
  @group(0) @binding(2) var tileSampler: sampler;
  struct Corner { @builtin(position) position: vec4f, @location(0) uv: vec2f }
  @vertex
  fn vs(@builtin(vertex_index) i: u32) -> Corner {
    var corners = array<vec2f, 6>(vec2f(0.0, 0.0), vec2f(1.0, 0.0), vec2f(0.0, 1.0),
                                  vec2f(0.0, 1.0), vec2f(1.0, 0.0), vec2f(1.0, 1.0));
    let c = corners[i];
    var out: Corner;
    out.position = vec4f(c.x * 2.0 - 1.0, 1.0 - c.y * 2.0, 0.0, 1.0);
    out.uv = c;
    return out;
  }
  @fragment
  fn fs(in: Corner) -> @location(0) vec4f {
    let cell = vec2u(min(in.uv * 128.0, vec2f(127.0)));
    let texel = textureSample(tile, tileSampler, fract(in.uv * 16.0));
    return select(vec4f(0.05, 0.05, 0.12, 1.0), texel, board[cell.y * 128u + cell.x] > 0.5);
  }`;

  function life_board_pipeline(device) {
    const module = device.createShaderModule({ code: BOARD_WGSL });
    const pipeline = device.createRenderPipeline({
      layout: "auto",
      vertex: { module: module, entryPoint: "vs" },
      fragment: { module: module, entryPoint: "fs", targets: [{ format: GPU.getPreferredCanvasFormat() }] },
      primitive: { topology: "triangle-list" },
    });
    const board = device.createBuffer({ size: lifeBoard.length * 4, usage: 128 | 8 });
    device.queue.writeBuffer(board, 0, lifeBoard);
    const view = GPU.getResourceTextureView(sprite_get_texture(spr_cell, 0));
    show_debug_message(`cell texture view ${view === undefined ? "missing" : "found"}`);
    globalThis.lifeBoardPipeline = pipeline;
    globalThis.lifeBoardGroup = device.createBindGroup({
      layout: pipeline.getBindGroupLayout(0),
      entries: [
        { binding: 0, resource: { buffer: board } },
        { binding: 1, resource: view },
        { binding: 2, resource: device.createSampler({}) },
      ],
    });
  }

  if (globalThis.lifeBoardPipeline === undefined) life_board_pipeline(lifeDevice);
  GPU.requestAnimationFrame(() => {
    const encoder = lifeDevice.createCommandEncoder();
    const pass = encoder.beginRenderPass({
      colorAttachments: [{ view: GPU.getCurrentTextureView(), loadOp: "clear", storeOp: "store",
                           clearValue: { r: 0, g: 0, b: 0, a: 1 } }],
    });
    pass.setPipeline(lifeBoardPipeline);
    pass.setBindGroup(0, lifeBoardGroup);
    pass.draw(6);
    pass.end_();
    lifeDevice.queue.submit([encoder.finish()]);
  });
}
