// Draws the scene table through Dawn (OpenGL ES back end, compatibility feature level) and writes
// one JSON line a scene to OUT: {name, refused, error, pixels (hex of the packed target rows)}. (Not
// to standard output: Dawn prints its warnings there.)
//   node draw_scenes.mjs scenes.json OUT
// With --programs it draws the table's program scenes instead, each also with its variants (then
// `variants` holds their pixels): the goldens of the program scenes, committed as goldens.jsonl.
//   node draw_scenes.mjs --programs scenes.json OUT
// Exits 77 when Dawn has no adapter here (the differential test is then skipped).
import fs from 'node:fs';

import { create, globals } from 'webgpu';

import { sceneDigest } from './digest.mjs';

Object.assign(globalThis, globals);

const programsOnly = process.argv[2] === '--programs';
const [tablePath, outPath] = process.argv.slice(programsOnly ? 3 : 2);
const table = JSON.parse(fs.readFileSync(tablePath, 'utf8'));

const gpu = create(['backend=opengles']);
const adapter = await gpu.requestAdapter({ featureLevel: 'compatibility' });
if (!adapter) {
  console.error('no Dawn adapter on the OpenGL ES back end');
  process.exit(77);
}
// Storage textures in the fragment stage are limited to none at the compatibility level unless
// asked for; a program scene writes one.
const requiredLimits = {};
if (adapter.limits.maxStorageTexturesInFragmentStage !== undefined) {
  requiredLimits.maxStorageTexturesInFragmentStage = adapter.limits.maxStorageTexturesInFragmentStage;
}
const device = await adapter.requestDevice({ requiredLimits });
// Rows of a read-back buffer are 256 bytes apart; the packed rows without the padding.
async function readTarget(encoder, target, width, height, texelBytes) {
  const rowBytes = width * texelBytes;
  const pitch = Math.ceil(rowBytes / 256) * 256;
  const readback = device.createBuffer({ size: pitch * height,
                                         usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  encoder.copyTextureToBuffer({ texture: target }, { buffer: readback, bytesPerRow: pitch }, [width, height]);
  device.queue.submit([encoder.finish()]);
  await readback.mapAsync(GPUMapMode.READ);
  const mapped = new Uint8Array(readback.getMappedRange());
  const pixels = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; ++y) pixels.set(mapped.subarray(y * pitch, y * pitch + rowBytes), y * rowBytes);
  readback.unmap();
  return pixels;
}

// A program scene: its own shader, an automatic layout, a uniform buffer (binding 0), a texture with
// its mip levels (binding 1) and a sampler (binding 2) where the scene has them.
async function drawProgram(s, code) {
  const module = device.createShaderModule({ code });
  const pipeline = device.createRenderPipeline({
    layout: 'auto',
    vertex: { module, entryPoint: 'vs', buffers: [{ arrayStride: 32, attributes: [
      { format: 'float32x4', offset: 0, shaderLocation: 0 }, { format: 'float32x4', offset: 16, shaderLocation: 1 }] }] },
    primitive: { topology: 'triangle-list' },
    fragment: { module, entryPoint: 'fs', targets: [{ format: s.format }] },
  });
  const target = device.createTexture({ size: [s.width, s.height], format: s.format,
                                        usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC });
  const entries = [];
  if (s.uniform) {
    const data = Buffer.from(s.uniform, 'hex');
    const buffer = device.createBuffer({ size: Math.ceil(data.length / 16) * 16,
                                         usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST });
    device.queue.writeBuffer(buffer, 0, data);
    entries.push({ binding: 0, resource: { buffer } });
  }
  if (s.texture) {
    const t = s.texture;
    const texture = device.createTexture({ size: [t.width, t.height], format: t.format, mipLevelCount: t.levels.length,
                                           usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST });
    t.levels.forEach((hex, level) => {
      const w = Math.max(t.width >> level, 1);
      const h = Math.max(t.height >> level, 1);
      device.queue.writeTexture({ texture, mipLevel: level }, Buffer.from(hex, 'hex'), { bytesPerRow: w * 4 }, [w, h]);
    });
    entries.push({ binding: 1, resource: texture.createView() });
  }
  if (s.sampler) entries.push({ binding: 2, resource: device.createSampler(s.sampler) });
  let storage = null;
  if (s.storage) {
    storage = device.createTexture({ size: [s.width, s.height], format: s.storage,
                                     usage: GPUTextureUsage.STORAGE_BINDING | GPUTextureUsage.COPY_SRC });
    entries.push({ binding: 3, resource: storage.createView() });
  }
  const encoder = device.createCommandEncoder();
  const pass = encoder.beginRenderPass({
    colorAttachments: [{ view: target.createView(), loadOp: 'clear', storeOp: 'store', clearValue: s.clear }],
  });
  pass.setPipeline(pipeline);
  if (entries.length) {
    pass.setBindGroup(0, device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries }));
  }
  const vertices = new Float32Array(s.vertices);
  const vb = device.createBuffer({ size: vertices.byteLength, usage: GPUBufferUsage.VERTEX | GPUBufferUsage.COPY_DST });
  device.queue.writeBuffer(vb, 0, vertices);
  pass.setVertexBuffer(0, vb);
  pass.draw(vertices.length / 8);
  pass.end();
  return readTarget(encoder, storage ?? target, s.width, s.height, s.texelBytes);
}

async function scoped(draw) {
  device.pushErrorScope('out-of-memory');
  device.pushErrorScope('validation');
  let pixels = null;
  let thrown = null;
  try {
    pixels = await draw();
  } catch (e) {
    thrown = String(e?.message ?? e);
  }
  const validation = await device.popErrorScope();
  const memory = await device.popErrorScope();
  const error = thrown ?? validation?.message ?? memory?.message ?? null;
  return { refused: error !== null, error, pixels: error === null ? Buffer.from(pixels).toString('hex') : '' };
}

if (programsOnly) {
  const lines = [];
  for (const s of table.programs) {
    const r = { name: s.name, scene: sceneDigest(s), ...(await scoped(() => drawProgram(s, s.shader))) };
    if (s.variants.length) {
      r.variants = [];
      for (const v of s.variants) r.variants.push((await scoped(() => drawProgram(s, v))).pixels);
    }
    lines.push(JSON.stringify(r));
  }
  device.destroy();
  fs.writeFileSync(outPath, lines.join('\n') + '\n');
  process.exit(0);
}

function pattern(size, seed) {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; ++i) out[i] = (i * 29 + seed * 71 + (i >> 8) * 5) & 255;
  return out;
}

const kTarget = GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC | GPUTextureUsage.COPY_DST |
  GPUTextureUsage.TEXTURE_BINDING;

function makePipeline(p, modules, textureLayout) {
  const module = modules[p.shader];
  const ds = p.depthStencil;
  return device.createRenderPipeline({
    layout: p.shader === 'textured' ? device.createPipelineLayout({ bindGroupLayouts: [textureLayout] })
                                    : device.createPipelineLayout({ bindGroupLayouts: [] }),
    vertex: {
      module, entryPoint: 'vs',
      buffers: [{ arrayStride: p.vertexStride, stepMode: 'vertex', attributes: p.attributes },
                ...(p.instanceBuffer ? [{ arrayStride: p.instanceBuffer.stride, stepMode: 'instance',
                                          attributes: p.instanceBuffer.attributes }] : [])],
    },
    primitive: { topology: p.topology, frontFace: p.frontFace, cullMode: p.cullMode },
    depthStencil: ds ? {
      format: ds.format, depthWriteEnabled: ds.depthWriteEnabled, depthCompare: ds.depthCompare,
      stencilFront: ds.stencilFront, stencilBack: ds.stencilBack,
      stencilReadMask: ds.stencilReadMask, stencilWriteMask: ds.stencilWriteMask,
    } : undefined,
    fragment: {
      module, entryPoint: 'fs',
      targets: [{ format: p.targetFormat, blend: p.blend ?? undefined, writeMask: p.writeMask }],
    },
  });
}

async function drawScene(s, modules, textureLayout) {
  const target = device.createTexture({ size: [s.width, s.height], format: s.format, usage: kTarget });
  const textures = { target };
  if (s.texture) {
    const t = s.texture;
    textures.texture = device.createTexture({ size: [t.width, t.height], format: t.format, usage: kTarget });
    device.queue.writeTexture({ texture: textures.texture }, pattern(t.width * t.height * t.texelBytes, t.pattern),
                              { bytesPerRow: t.width * t.texelBytes }, [t.width, t.height]);
  }
  let scratch = null;
  if (s.buffer) {
    const data = pattern(s.buffer.size, s.buffer.pattern);
    scratch = device.createBuffer({ size: s.buffer.size, usage: GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST,
                                    mappedAtCreation: !!s.buffer.mapped });
    if (s.buffer.mapped) {
      new Uint8Array(scratch.getMappedRange()).set(data);  // and left mapped
    } else {
      device.queue.writeBuffer(scratch, 0, data);
    }
  }
  let depth = null;
  if (s.depthStencil) {
    depth = device.createTexture({ size: [s.depthStencil.width ?? s.width, s.depthStencil.height ?? s.height],
                                   format: s.depthStencil.format,
                                   usage: GPUTextureUsage.RENDER_ATTACHMENT });
  }
  let group = null;
  if (s.sampler) {
    const sampler = device.createSampler(s.sampler);
    const uniforms = device.createBuffer({ size: 512, usage: GPUBufferUsage.UNIFORM });
    group = device.createBindGroup({ layout: textureLayout, entries: [
      { binding: 0, resource: sampler }, { binding: 1, resource: textures.texture.createView() },
      { binding: 2, resource: { buffer: uniforms, offset: s.uniformOffset, size: 16 } }] });
  }

  const encoder = device.createCommandEncoder();
  const hasStencil = s.depthStencil?.format === 'depth24plus-stencil8';
  const pass = encoder.beginRenderPass({
    colorAttachments: [{ view: target.createView(), loadOp: 'clear', storeOp: 'store', clearValue: s.clear }],
    depthStencilAttachment: depth ? {
      view: depth.createView(), depthLoadOp: 'clear', depthStoreOp: 'store', depthClearValue: s.depthStencil.depthClear,
      ...(hasStencil ? { stencilLoadOp: 'clear', stencilStoreOp: 'store',
                         stencilClearValue: s.depthStencil.stencilClear } : {}),
    } : undefined,
  });
  for (const d of s.draws) {
    pass.setPipeline(makePipeline(d.pipeline, modules, textureLayout));
    if (d.pipeline.shader === 'textured' && group) pass.setBindGroup(0, group);
    const data = d.vertexHex ? new Uint8Array(Buffer.from(d.vertexHex, 'hex')) : new Float32Array(d.vertices);
    const vb = device.createBuffer({ size: data.byteLength, usage: GPUBufferUsage.VERTEX | GPUBufferUsage.COPY_DST });
    device.queue.writeBuffer(vb, 0, data);
    pass.setVertexBuffer(0, vb);
    pass.setStencilReference(d.stencilReference);
    pass.setBlendConstant(d.blendConstant);
    if (d.viewport) pass.setViewport(...d.viewport);
    else pass.setViewport(0, 0, s.width, s.height, 0, 1);
    if (d.scissor) pass.setScissorRect(...d.scissor);
    else pass.setScissorRect(0, 0, s.width, s.height);
    if (d.instanceData) {
      const instances = new Float32Array(d.instanceData);
      const ib = device.createBuffer({ size: instances.byteLength,
                                       usage: GPUBufferUsage.VERTEX | GPUBufferUsage.COPY_DST });
      device.queue.writeBuffer(ib, 0, instances);
      pass.setVertexBuffer(1, ib);
    }
    if (d.indices) {
      const indices = d.indexFormat === 'uint16' ? new Uint16Array(d.indices.length + (d.indices.length & 1))
                                                 : new Uint32Array(d.indices.length);
      indices.set(d.indices);
      const ib = device.createBuffer({ size: indices.byteLength,
                                       usage: GPUBufferUsage.INDEX | GPUBufferUsage.COPY_DST });
      device.queue.writeBuffer(ib, 0, indices);
      pass.setIndexBuffer(ib, d.indexFormat);
      pass.drawIndexed(d.vertexCount, d.instanceCount, d.firstIndex, d.baseVertex, d.firstInstance);
    } else {
      pass.draw(d.vertexCount, d.instanceCount, 0, d.firstInstance);
    }
  }
  pass.end();
  for (const c of s.copies) {
    const size = [c.size[0], c.size[1]];
    if (c.op === 'bufferToTexture') {
      encoder.copyBufferToTexture({ buffer: scratch, offset: c.offset, bytesPerRow: c.bytesPerRow,
                                    rowsPerImage: c.rowsPerImage },
                                  { texture: textures[c.to], origin: c.origin }, size);
    } else if (c.op === 'textureToBuffer') {
      encoder.copyTextureToBuffer({ texture: textures[c.from], origin: c.fromOrigin },
                                  { buffer: scratch, offset: c.offset, bytesPerRow: c.bytesPerRow,
                                    rowsPerImage: c.rowsPerImage }, size);
    } else {
      encoder.copyTextureToTexture({ texture: textures[c.from], origin: c.fromOrigin },
                                   { texture: textures[c.to], origin: c.origin }, size);
    }
  }
  const rowBytes = s.width * s.texelBytes;
  const pitch = Math.ceil(rowBytes / 256) * 256;
  const readback = device.createBuffer({ size: pitch * s.height,
                                         usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  encoder.copyTextureToBuffer({ texture: target }, { buffer: readback, bytesPerRow: pitch }, [s.width, s.height]);
  device.queue.submit([encoder.finish()]);
  await readback.mapAsync(GPUMapMode.READ);
  const mapped = new Uint8Array(readback.getMappedRange());
  const pixels = new Uint8Array(rowBytes * s.height);
  for (let y = 0; y < s.height; ++y) {
    pixels.set(mapped.subarray(y * pitch, y * pitch + rowBytes), y * rowBytes);
  }
  readback.unmap();
  return pixels;
}

const textureLayout = device.createBindGroupLayout({ entries: [
  { binding: 0, visibility: GPUShaderStage.FRAGMENT, sampler: { type: 'filtering' } },
  { binding: 1, visibility: GPUShaderStage.FRAGMENT, texture: { sampleType: 'float', viewDimension: '2d' } },
  { binding: 2, visibility: GPUShaderStage.FRAGMENT, buffer: { type: 'uniform' } }] });
const modules = {};
for (const [name, code] of Object.entries(table.shaders)) modules[name] = device.createShaderModule({ code });

const lines = [];
for (const s of table.scenes) {
  lines.push(JSON.stringify({ name: s.name, ...(await scoped(() => drawScene(s, modules, textureLayout))) }));
}
device.destroy();
fs.writeFileSync(outPath, lines.join('\n') + '\n');
