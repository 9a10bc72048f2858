// A texture's getters, createView's descriptors, a shader module's compilation messages and a
// pipeline's bind group layouts, on the runtime's device.
function textures_create() {
  const say = show_debug_message;
  const report = (what, action) => {
    try {
      say(`${what}: ${action()}`);
    } catch (e) {
      say(`${what}: ${e.message}`);
    }
  };
  const device = GPU.requestAdapter().requestDevice();
  const texture = device.createTexture({
    size: { width: 256, height: 64 },
    format: "rgba16float",
    mipLevelCount: 3,
    usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST,
  });
  say(`texture: ${texture.width} x ${texture.height} x ${texture.depthOrArrayLayers}, ${texture.mipLevelCount} levels, ` +
      `${texture.sampleCount} sample, usage ${texture.usage}, ${texture.dimension} ${texture.format}`);
  texture.label = "tiles";
  say(`label reads ${texture.label}`);

  report("createView()", () => typeof texture.createView());
  report("createView({})", () => typeof texture.createView({}));
  report("createView(level 1 of 2)", () => typeof texture.createView({ baseMipLevel: 1, mipLevelCount: 2, label: "lower" }));
  report("createView(2D)", () => texture.createView({ dimension: "2D" }));
  report("createView(depth)", () => texture.createView({ aspect: "depth" }));
  report("createView(5)", () => texture.createView(5));

  const broken = device.createShaderModule({ code: "fn f() {\n  let x: i32 = 1.5;\n}\n" });
  say(`getCompilationInfo() gives ${broken.getCompilationInfo()}`);
  broken.getCompilationInfo((info) => {
    for (const m of info.messages) say(`message: type ${m.type} at ${m.lineNum}:${m.linePos}: ${m.message}`);
  });

  const code = "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0.0); }\n" +
               "@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0); }\n";
  const module = device.createShaderModule({ code: code });
  module.getCompilationInfo((info) => say(`clean module: ${info.messages.length} messages`));
  const pipeline = device.createRenderPipeline({
    layout: "auto",
    vertex: { module: module, entryPoint: "vs" },
    fragment: { module: module, entryPoint: "fs", targets: [{ format: "rgba8unorm" }] },
  });
  const first = pipeline.getBindGroupLayout(0);
  say(`getBindGroupLayout twice: the same object ${first === pipeline.getBindGroupLayout(0)}`);
  report("getBindGroupLayout on a texture", () => pipeline.getBindGroupLayout.call(texture, 0));
  texture.destroy();
}
