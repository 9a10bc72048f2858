// Draws the scene table (scenes.json, written by make_scenes.py) through the software device's C
// interface and prints one JSON line a scene: {name, refused, error, pixels (hex of the packed target
// rows, four bytes a texel)}, the same lines that the Dawn side prints, so that the two can be compared byte for byte.
// The table's WGSL shaders run here as native programs registered under the same texts. With
// --programs it draws the table's program scenes instead, whose WGSL the device runs itself (lines
// of the same form, compared with Dawn's committed goldens).
//   draw_scenes [--programs] scenes.json
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"

namespace {

using Json = rapidjson::Value;

// Vertex stage of both shaders: position from location 0, four floats from location 1 passed on.
void sceneVertex(const TwgpuVertexInput* in, float position[4], float* varyings, void*) {
    // The position goes on untransformed, so the table's vertex positions are already clip
    // coordinates.
    std::memcpy(position, in->attributes[0], 4 * sizeof(float));
    // These four floats are the varyings count of 4 given where SceneRunner registers the
    // programs; the two have to change together.
    std::memcpy(varyings, in->attributes[1], 4 * sizeof(float));
}

int colourFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    // The interpolated varyings become the colour as they are, without clamping here.
    std::memcpy(colours[0], in->varyings, 4 * sizeof(float));
    return 1;
}

// Sampler at binding 0, texture at binding 1 of group 0 (binding 2 holds uniforms it does not read);
// u, v are the first two varyings.
int texturedFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    twgpuSample(in->resources, 0, 1, 0, 0, in->varyings[0], in->varyings[1], colours[0]);
    return 1;
}

// Maps a JSON enum string to its C value: the C enums list the values in the order of the
// standard's strings, starting at 1.
uint32_t Enum(const Json& v, std::initializer_list<const char*> names) {
    // The result is the name's place in the list, so a caller's list must have the names in the
    // enum's order with none left out: a gap would shift each name after it to a wrong value.
    uint32_t i = 1;
    for (const char* n : names) {
        if (std::strcmp(v.GetString(), n) == 0) return i;
        ++i;
    }
    // Ends the whole run rather than the scene: a name that is not known is a mistake in the
    // table, not something the device refused.
    std::fprintf(stderr, "draw_scenes: unknown value %s\n", v.GetString());
    std::exit(2);
}

// The formats are matched by name one at a time, because these few are not a run of neighbouring
// enum values that Enum could count through. An unknown name ends the run with status 2.
WGPUTextureFormat Format(const Json& v) {
    std::string s = v.GetString();
    if (s == "rgba8unorm") return WGPUTextureFormat_RGBA8Unorm;
    if (s == "bgra8unorm") return WGPUTextureFormat_BGRA8Unorm;
    if (s == "depth32float") return WGPUTextureFormat_Depth32Float;
    if (s == "depth24plus-stencil8") return WGPUTextureFormat_Depth24PlusStencil8;
    if (s == "r8unorm") return WGPUTextureFormat_R8Unorm;
    if (s == "rg8unorm") return WGPUTextureFormat_RG8Unorm;
    if (s == "rgba16float") return WGPUTextureFormat_RGBA16Float;
    if (s == "r32float") return WGPUTextureFormat_R32Float;
    if (s == "rgba32float") return WGPUTextureFormat_RGBA32Float;
    if (s == "r32uint") return WGPUTextureFormat_R32Uint;
    if (s == "rgba32sint") return WGPUTextureFormat_RGBA32Sint;
    std::fprintf(stderr, "draw_scenes: unknown format %s\n", s.c_str());
    std::exit(2);
}

WGPUVertexFormat VertexFormat(const Json& v) {
    // The list stops at float32x4, the 22nd name; a later format of the enum is unknown here and
    // ends the run.
    return WGPUVertexFormat(
        Enum(v, {"uint8x2",   "uint8x4",   "sint8x2",  "sint8x4",   "unorm8x2",  "unorm8x4",  "snorm8x2",  "snorm8x4",
                 "uint16x2",  "uint16x4",  "sint16x2", "sint16x4",  "unorm16x2", "unorm16x4", "snorm16x2", "snorm16x4",
                 "float16x2", "float16x4", "float32",  "float32x2", "float32x3", "float32x4"}));
}

WGPUCompareFunction Compare(const Json& v) {
    // By place in the list "never" is 1, "less-equal" is 4 and "always" is 8.
    return WGPUCompareFunction(
        Enum(v, {"never", "less", "equal", "less-equal", "greater", "not-equal", "greater-equal", "always"}));
}

// Called for the front and the back face alike. The values are given by position, in the order
// compare, fail, depth fail, pass.
WGPUStencilFaceState StencilFace(const Json& v) {
    auto op = [](const Json& o) {
        return WGPUStencilOperation(Enum(o, {"keep", "zero", "replace", "invert", "increment-clamp", "decrement-clamp",
                                             "increment-wrap", "decrement-wrap"}));
    };
    return {Compare(v["compare"]), op(v["failOp"]), op(v["depthFailOp"]), op(v["passOp"])};
}

WGPUBlendComponent BlendComponent(const Json& v) {
    // Counted by place like the other enums, so "zero" is 1 and "src-alpha" is 5.
    auto factor = [](const Json& f) {
        return WGPUBlendFactor(
            Enum(f, {"zero", "one", "src", "one-minus-src", "src-alpha", "one-minus-src-alpha", "dst", "one-minus-dst",
                     "dst-alpha", "one-minus-dst-alpha", "src-alpha-saturated", "constant", "one-minus-constant"}));
    };
    // The operation comes first in the struct, then the source and the destination factor; colour
    // and alpha each get such a component.
    return {WGPUBlendOperation(Enum(v["operation"], {"add", "subtract", "reverse-subtract", "min", "max"})),
            factor(v["srcFactor"]), factor(v["dstFactor"])};
}

// Expects lower-case digits and does not check them. An odd digit at the end is dropped because a
// pair must lie wholly inside the text.
std::vector<uint8_t> Unhex(const std::string& text) {
    auto digit = [](char c) { return uint8_t(c <= '9' ? c - '0' : c - 'a' + 10); };
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(digit(text[i]) << 4 | digit(text[i + 1])));
    return out;
}

// Makes test bytes from position and seed alone, so the table need only hold a number. Both sides
// of the comparison have to use the same formula. With seed 2, byte 3 is 87 + 142 = 229.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // The last term changes the pattern every 256 bytes; without it byte 256 would equal byte 0,
    // as 256 * 29 is a multiple of 256. With seed 2 they are 147 and 142.
    for (size_t i = 0; i < size; ++i) out[i] = uint8_t(i * 29 + seed * 71 + (i >> 8) * 5);
    return out;
}

// Sets up one device with the shader modules and layouts that all table scenes share. Draw and
// DrawProgram each take one scene from its table entry to packed pixels, ending in ReadBack. They
// clear error at the start, so the caller has to look at it before the next scene.
class SceneRunner {
public:
    explicit SceneRunner(const Json& shaders) {
        // The 4 is the number of floats that sceneVertex writes to its varyings.
        TwgpuNativeProgram colour{sceneVertex, colourFragment, 4, nullptr, nullptr};
        TwgpuNativeProgram textured{sceneVertex, texturedFragment, 4, nullptr, nullptr};
        // Registered before the modules are made from the same texts below, so that the device can
        // match each text to its program.
        twgpuRegisterNativeProgram(shaders["colour"].GetString(), &colour);
        twgpuRegisterNativeProgram(shaders["textured"].GetString(), &textured);

        instance = wgpuCreateInstance(nullptr);
        // The adapter is used straight after this call, so the code counts on the callback having
        // run by the time the request returns.
        wgpuInstanceRequestAdapter(
            instance, nullptr,
            [](WGPURequestAdapterStatus, WGPUAdapter a, const char*, void* user) {
                *static_cast<WGPUAdapter*>(user) = a;
            },
            &adapter);
        device = wgpuAdapterCreateDevice(adapter, nullptr);
        queue = wgpuDeviceGetQueue(device);
        // The callback gets this object's address, so the runner has to stay where it is for as
        // long as the device may report errors.
        wgpuDeviceSetUncapturedErrorCallback(
            device,
            [](WGPUErrorType, const char* message, void* user) {
                auto* self = static_cast<SceneRunner*>(user);
                // Keeps only the first message, as later errors often merely follow from it. A
                // missing message becomes "error", because an empty string means that the scene
                // went well.
                if (self->error.empty()) self->error = message ? message : "error";
            },
            this);
        // The order fixes the places in modules, colour at 0 and textured at 1, by which Pipeline
        // picks them.
        for (const char* name : {"colour", "textured"}) {
            WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor},
                                                shaders[name].GetString()};
            WGPUShaderModuleDescriptor d{&wgsl.chain, name};
            modules.push_back(wgpuDeviceCreateShaderModule(device, &d));
        }
        // The entries start as zeros and each one fills in just its own kind of resource; the
        // kinds left at zero count as not used.
        WGPUBindGroupLayoutEntry entries[3]{};
        entries[0].binding = 0;
        entries[0].visibility = WGPUShaderStage_Fragment;
        entries[0].sampler.type = WGPUSamplerBindingType_Filtering;
        entries[1].binding = 1;
        entries[1].visibility = WGPUShaderStage_Fragment;
        entries[1].texture.sampleType = WGPUTextureSampleType_Float;
        entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
        entries[2].binding = 2;
        entries[2].visibility = WGPUShaderStage_Fragment;
        entries[2].buffer.type = WGPUBufferBindingType_Uniform;
        WGPUBindGroupLayoutDescriptor bgl{nullptr, "sampler, texture and uniforms", 3, entries};
        // Used twice: for the textured pipeline layout and for the bind groups that Draw makes,
        // which therefore fit each other.
        textureLayout = wgpuDeviceCreateBindGroupLayout(device, &bgl);
        WGPUPipelineLayoutDescriptor texturedLayout{nullptr, "textured", 1, &textureLayout};
        texturedPipelineLayout = wgpuDeviceCreatePipelineLayout(device, &texturedLayout);
        // The colour shader has no bindings, so its layout has no groups.
        WGPUPipelineLayoutDescriptor colourLayout{nullptr, "colour", 0, nullptr};
        colourPipelineLayout = wgpuDeviceCreatePipelineLayout(device, &colourLayout);
    }

    ~SceneRunner() {
        for (WGPUShaderModule m : modules) wgpuShaderModuleRelease(m);
        wgpuPipelineLayoutRelease(colourPipelineLayout);
        wgpuPipelineLayoutRelease(texturedPipelineLayout);
        wgpuBindGroupLayoutRelease(textureLayout);
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }

    // Draws one scene; returns the packed pixels, or nothing when the device reported an error.
    std::vector<uint8_t> Draw(const Json& s) {
        error.clear();
        const uint32_t width = s["width"].GetUint(), height = s["height"].GetUint();
        // The same usage serves the target and the scene's texture, since a scene's copies may
        // read or write either of them; the target also has to be a copy source for ReadBack.
        const WGPUTextureUsageFlags usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc |
                                            WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
        WGPUTexture target = Texture(width, height, Format(s["format"]), usage);
        WGPUTexture texture = nullptr;
        // The optional parts of a scene are tested by type, not by presence: a scene without a
        // texture still has the key, with null for example, because rapidjson's lookup needs the
        // member to exist.
        if (s["texture"].IsObject()) {
            const Json& t = s["texture"];
            const uint32_t w = t["width"].GetUint(), h = t["height"].GetUint();
            const uint32_t texelBytes = t["texelBytes"].GetUint();
            texture = Texture(w, h, Format(t["format"]), usage);
            // The rows are packed without gaps, which matches the bytes a row given to the write
            // below.
            std::vector<uint8_t> data = Pattern(size_t(w) * h * texelBytes, t["pattern"].GetUint());
            WGPUImageCopyTexture dst{nullptr, texture, 0, {0, 0, 0}, WGPUTextureAspect_All};
            WGPUTextureDataLayout layout{nullptr, 0, w * texelBytes, h};
            WGPUExtent3D size{w, h, 1};
            wgpuQueueWriteTexture(queue, &dst, data.data(), data.size(), &layout, &size);
        }
        WGPUBuffer scratch = nullptr;
        if (s["buffer"].IsObject()) {
            const uint64_t size = s["buffer"]["size"].GetUint64();
            // WebGPU refuses a submission that uses a buffer which is still mapped; this flag lets
            // a scene put that case to the device.
            const bool mapped = s["buffer"].HasMember("mapped") && s["buffer"]["mapped"].GetBool();
            scratch = Buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, size, mapped);
            std::vector<uint8_t> data = Pattern(size, s["buffer"]["pattern"].GetUint());
            if (mapped) {
                std::memcpy(wgpuBufferGetMappedRange(scratch, 0, size_t(size)), data.data(),
                            data.size());  // and left mapped
            } else {
                wgpuQueueWriteBuffer(queue, scratch, 0, data.data(), data.size());
            }
        }
        WGPUTexture depth = nullptr;
        bool hasStencil = false;
        if (s["depthStencil"].IsObject()) {
            WGPUTextureFormat format = Format(s["depthStencil"]["format"]);
            // Of the formats that Format knows, only this one has stencil bits. The stencil load
            // and store operations may be set only for a format with stencil, so they are left at
            // zero for the others.
            hasStencil = format == WGPUTextureFormat_Depth24PlusStencil8;
            const Json& j = s["depthStencil"];
            // A scene may give the attachment a size of its own, different from the target's;
            // whether that is accepted is left to the device.
            depth = Texture(j.HasMember("width") ? j["width"].GetUint() : width,
                            j.HasMember("height") ? j["height"].GetUint() : height, format,
                            WGPUTextureUsage_RenderAttachment);
        }
        WGPUSampler sampler = nullptr;
        WGPUBindGroup group = nullptr;
        if (s["sampler"].IsObject()) {
            const Json& j = s["sampler"];
            sampler = Sampler(j);
            // A scene with a sampler has to have a texture too, since the view is made from it.
            WGPUTextureView view = wgpuTextureCreateView(texture, nullptr);
            // No bytes are written to it, as the shader does not read them; it is there for the
            // binding. With a uniformOffset of 256 the 16 bound bytes are 256 to 271 of the 512.
            WGPUBuffer uniforms = Buffer(WGPUBufferUsage_Uniform, 512);
            WGPUBindGroupEntry entries[3]{};
            entries[0].binding = 0;
            entries[0].sampler = sampler;
            entries[1].binding = 1;
            entries[1].textureView = view;
            entries[2].binding = 2;
            entries[2].buffer = uniforms;
            entries[2].offset = s["uniformOffset"].GetUint64();
            entries[2].size = 16;
            WGPUBindGroupDescriptor d2{nullptr, "scene group", textureLayout, 3, entries};
            group = wgpuDeviceCreateBindGroup(device, &d2);
            wgpuTextureViewRelease(view);
        }

        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        WGPUTextureView targetView = wgpuTextureCreateView(target, nullptr);
        WGPUTextureView depthView = depth ? wgpuTextureCreateView(depth, nullptr) : nullptr;
        WGPURenderPassColorAttachment colour{};
        colour.view = targetView;
        // Needed for a two-dimensional target: the zero from the initialiser would name slice 0 of
        // a 3D texture.
        colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colour.loadOp = WGPULoadOp_Clear;
        colour.storeOp = WGPUStoreOp_Store;
        const Json& clear = s["clear"];
        colour.clearValue = {clear[0].GetDouble(), clear[1].GetDouble(), clear[2].GetDouble(), clear[3].GetDouble()};
        WGPURenderPassDepthStencilAttachment ds{};
        if (depth) {
            ds.view = depthView;
            ds.depthLoadOp = WGPULoadOp_Clear;
            ds.depthStoreOp = WGPUStoreOp_Store;
            ds.depthClearValue = s["depthStencil"]["depthClear"].GetFloat();
            if (hasStencil) {
                ds.stencilLoadOp = WGPULoadOp_Clear;
                ds.stencilStoreOp = WGPUStoreOp_Store;
                ds.stencilClearValue = s["depthStencil"]["stencilClear"].GetUint();
            }
        }
        WGPURenderPassDescriptor passDescriptor{};
        passDescriptor.colorAttachmentCount = 1;
        passDescriptor.colorAttachments = &colour;
        // Null leaves the pass without depth and stencil altogether.
        passDescriptor.depthStencilAttachment = depth ? &ds : nullptr;
        WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &passDescriptor);
        // Viewport, scissor, stencil reference and blend constant are set for each draw, with the
        // whole target as the default area, so these do not carry over from the draw before.
        for (const Json& d : s["draws"].GetArray()) {
            WGPURenderPipeline pipeline = Pipeline(d["pipeline"]);
            wgpuRenderPassEncoderSetPipeline(pass, pipeline);
            // The colour pipeline's layout has no groups, so the group is set only for draws with
            // the textured shader.
            if (group && std::strcmp(d["pipeline"]["shader"].GetString(), "textured") == 0) {
                wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
            }
            std::vector<uint8_t> vertices;
            // Raw bytes come first when the scene has them: they can hold what a list of floats
            // cannot, such as packed integer formats.
            if (d["vertexHex"].IsString()) {
                vertices = Unhex(d["vertexHex"].GetString());
            } else {
                for (const Json& f : d["vertices"].GetArray()) {
                    const float value = f.GetFloat();
                    const auto* p = reinterpret_cast<const uint8_t*>(&value);
                    vertices.insert(vertices.end(), p, p + sizeof value);
                }
            }
            const uint64_t bytes = vertices.size();
            // Each draw gets a buffer of its own. The writes go to the queue at once, while the
            // draws run only at the submission, so a shared buffer would show all draws the last
            // data.
            WGPUBuffer vb = Buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, bytes);
            wgpuQueueWriteBuffer(queue, vb, 0, vertices.data(), bytes);
            wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vb, 0, bytes);
            wgpuRenderPassEncoderSetStencilReference(pass, d["stencilReference"].GetUint());
            const Json& c = d["blendConstant"];
            WGPUColor constant{c[0].GetDouble(), c[1].GetDouble(), c[2].GetDouble(), c[3].GetDouble()};
            wgpuRenderPassEncoderSetBlendConstant(pass, &constant);
            if (d["viewport"].IsArray()) {
                const Json& v = d["viewport"];
                wgpuRenderPassEncoderSetViewport(pass, v[0].GetFloat(), v[1].GetFloat(), v[2].GetFloat(),
                                                 v[3].GetFloat(), v[4].GetFloat(), v[5].GetFloat());
            } else {
                wgpuRenderPassEncoderSetViewport(pass, 0, 0, float(width), float(height), 0, 1);
            }
            if (d["scissor"].IsArray()) {
                const Json& r = d["scissor"];
                wgpuRenderPassEncoderSetScissorRect(pass, r[0].GetUint(), r[1].GetUint(), r[2].GetUint(),
                                                    r[3].GetUint());
            } else {
                wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, width, height);
            }
            // Slot 1 is where Pipeline puts the layout of the instance buffer; the vertices are in
            // slot 0.
            if (d["instanceData"].IsArray()) {
                std::vector<float> instances;
                for (const Json& f : d["instanceData"].GetArray()) instances.push_back(f.GetFloat());
                const uint64_t size = instances.size() * sizeof(float);
                WGPUBuffer ib = Buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, size);
                wgpuQueueWriteBuffer(queue, ib, 0, instances.data(), size);
                wgpuRenderPassEncoderSetVertexBuffer(pass, 1, ib, 0, size);
            }
            // For an indexed draw vertexCount is the number of indices.
            const uint32_t count = d["vertexCount"].GetUint(), instances = d["instanceCount"].GetUint();
            if (d["indices"].IsArray()) {
                const bool wide = std::strcmp(d["indexFormat"].GetString(), "uint32") == 0;
                std::vector<uint8_t> bytes;
                for (const Json& i : d["indices"].GetArray()) {
                    const uint32_t index = i.GetUint();
                    // Copies the index's first four or two bytes; on a little-endian machine the
                    // first two are its low half, so 65535 is stored as ff ff.
                    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&index),
                                 reinterpret_cast<const uint8_t*>(&index) + (wide ? 4 : 2));
                }
                // Buffer writes need a multiple of four: three 16-bit indices take 6 bytes and are
                // padded to 8. The padding is not drawn, because the count comes from the scene.
                bytes.resize((bytes.size() + 3) / 4 * 4);
                WGPUBuffer ib = Buffer(WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, bytes.size());
                wgpuQueueWriteBuffer(queue, ib, 0, bytes.data(), bytes.size());
                wgpuRenderPassEncoderSetIndexBuffer(pass, ib, wide ? WGPUIndexFormat_Uint32 : WGPUIndexFormat_Uint16, 0,
                                                    bytes.size());
                wgpuRenderPassEncoderDrawIndexed(pass, count, instances, d["firstIndex"].GetUint(),
                                                 d["baseVertex"].GetInt(), d["firstInstance"].GetUint());
            } else {
                wgpuRenderPassEncoderDraw(pass, count, instances, 0, d["firstInstance"].GetUint());
            }
            wgpuRenderPipelineRelease(pipeline);
        }
        // The pass has to end before the encoder can take the copies below.
        wgpuRenderPassEncoderEnd(pass);
        wgpuRenderPassEncoderRelease(pass);

        auto textureNamed = [&](const Json& name) {
            // Any name other than "target" stands for the scene's texture.
            return std::strcmp(name.GetString(), "target") == 0 ? target : texture;
        };
        auto origin = [](const Json& o) { return WGPUOrigin3D{o[0].GetUint(), o[1].GetUint(), 0}; };
        // Recorded after the pass on the same encoder, so the copies see the finished drawing, and
        // what they write to the target is in the pixels read back.
        for (const Json& c : s["copies"].GetArray()) {
            WGPUExtent3D size{c["size"][0].GetUint(), c["size"][1].GetUint(), 1};
            std::string op = c["op"].GetString();
            // Handled first and on its own, because it needs no buffer layout.
            if (op == "textureToTexture") {
                WGPUImageCopyTexture src{nullptr, textureNamed(c["from"]), 0, origin(c["fromOrigin"]),
                                         WGPUTextureAspect_All};
                WGPUImageCopyTexture dst{nullptr, textureNamed(c["to"]), 0, origin(c["origin"]), WGPUTextureAspect_All};
                wgpuCommandEncoderCopyTextureToTexture(encoder, &src, &dst, &size);
                continue;
            }
            // Offset, row length and row count go to the device as the table has them, so a scene
            // can also try values that break the copy rules.
            WGPUImageCopyBuffer buffer{
                nullptr,
                {nullptr, c["offset"].GetUint64(), c["bytesPerRow"].GetUint(), c["rowsPerImage"].GetUint()},
                scratch};
            if (op == "bufferToTexture") {
                WGPUImageCopyTexture dst{nullptr, textureNamed(c["to"]), 0, origin(c["origin"]), WGPUTextureAspect_All};
                wgpuCommandEncoderCopyBufferToTexture(encoder, &buffer, &dst, &size);
            } else {
                // What lands in the buffer is not read back itself; it shows in the result only if
                // a later copy brings it to the target.
                WGPUImageCopyTexture src{nullptr, textureNamed(c["from"]), 0, origin(c["fromOrigin"]),
                                         WGPUTextureAspect_All};
                wgpuCommandEncoderCopyTextureToBuffer(encoder, &src, &buffer, &size);
            }
        }

        // Finishes and submits the encoder, so nothing can be recorded after it. The scene's
        // objects are released only once it has returned.
        std::vector<uint8_t> pixels = ReadBack(encoder, target, width, height, s["texelBytes"].GetUint());
        wgpuCommandEncoderRelease(encoder);
        wgpuTextureViewRelease(targetView);
        if (depthView) wgpuTextureViewRelease(depthView);
        if (group) wgpuBindGroupRelease(group);
        if (sampler) wgpuSamplerRelease(sampler);
        for (WGPUBuffer b : buffers) wgpuBufferRelease(b);
        for (WGPUTexture t : textures) wgpuTextureRelease(t);
        buffers.clear();
        textures.clear();
        return pixels;
    }

    // Draws one program scene with the given shader text (the scene's or one of its variants); the
    // bindings are made from the pipeline's own layout of group 0.
    std::vector<uint8_t> DrawProgram(const Json& s, const char* code) {
        error.clear();
        const uint32_t width = s["width"].GetUint(), height = s["height"].GetUint();
        WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor}, code};
        WGPUShaderModuleDescriptor md{&wgsl.chain, s["name"].GetString()};
        WGPUShaderModule module = wgpuDeviceCreateShaderModule(device, &md);
        // The vertex layout is the same for all program scenes: eight floats, four for location 0
        // and four for location 1, hence the stride of 32.
        WGPUVertexAttribute attributes[2] = {{WGPUVertexFormat_Float32x4, 0, 0}, {WGPUVertexFormat_Float32x4, 16, 1}};
        WGPUVertexBufferLayout buffer{32, WGPUVertexStepMode_Vertex, 2, attributes};
        WGPUColorTargetState colourTarget{nullptr, Format(s["format"]), nullptr, WGPUColorWriteMask_All};
        WGPUFragmentState fragment{nullptr, module, "fs", 0, nullptr, 1, &colourTarget};
        // The layout is left null, so the device derives it from the shader, and the bind group
        // below has to ask the pipeline for it.
        WGPURenderPipelineDescriptor pd{};
        pd.label = s["name"].GetString();
        pd.vertex = {nullptr, module, "vs", 0, nullptr, 1, &buffer};
        pd.primitive = {nullptr, WGPUPrimitiveTopology_TriangleList, WGPUIndexFormat_Undefined, WGPUFrontFace_CCW,
                        WGPUCullMode_None};
        pd.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
        pd.fragment = &fragment;
        WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(device, &pd);
        WGPUTexture target = Texture(width, height, Format(s["format"]),
                                     WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        // Holds only the bindings that the scene names, at fixed numbers: uniforms 0, texture 1,
        // sampler 2, storage texture 3. The shader has to use the same numbers, and has to use
        // each of them, because a derived layout has no entry for a binding that the shader leaves
        // alone.
        std::vector<WGPUBindGroupEntry> entries;
        WGPUTextureView view = nullptr;
        WGPUSampler sampler = nullptr;
        if (s["uniform"].IsString()) {
            std::vector<uint8_t> data = Unhex(s["uniform"].GetString());
            // Padded with zeros to a multiple of 16, so 20 bytes become 32; the whole padded size
            // is bound.
            data.resize((data.size() + 15) / 16 * 16);
            WGPUBuffer uniforms = Buffer(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, data.size());
            wgpuQueueWriteBuffer(queue, uniforms, 0, data.data(), data.size());
            WGPUBindGroupEntry e{};
            e.binding = 0;
            e.buffer = uniforms;
            e.size = data.size();
            entries.push_back(e);
        }
        if (s["texture"].IsObject()) {
            const Json& t = s["texture"];
            // The number of mip levels is the number of hex strings, one for each level from the
            // largest down.
            const uint32_t w = t["width"].GetUint(), h = t["height"].GetUint(), levels = t["levels"].Size();
            WGPUTexture texture =
                Texture(w, h, Format(t["format"]), WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst, levels);
            for (uint32_t level = 0; level < levels; ++level) {
                // Each level halves the size but never goes below 1: for a texture of 8 by 2,
                // level 2 is 2 by 1, where the shift alone would give a height of 0.
                const uint32_t lw = std::max(w >> level, 1u), lh = std::max(h >> level, 1u);
                std::vector<uint8_t> data = Unhex(t["levels"][level].GetString());
                WGPUImageCopyTexture dst{nullptr, texture, level, {0, 0, 0}, WGPUTextureAspect_All};
                // The row length counts four bytes a texel, so these textures have to be in a
                // four-byte format.
                WGPUTextureDataLayout layout{nullptr, 0, lw * 4, lh};
                WGPUExtent3D size{lw, lh, 1};
                wgpuQueueWriteTexture(queue, &dst, data.data(), data.size(), &layout, &size);
            }
            view = wgpuTextureCreateView(texture, nullptr);
            WGPUBindGroupEntry e{};
            e.binding = 1;
            e.textureView = view;
            entries.push_back(e);
        }
        if (s["sampler"].IsObject()) {
            sampler = Sampler(s["sampler"]);
            WGPUBindGroupEntry e{};
            e.binding = 2;
            e.sampler = sampler;
            entries.push_back(e);
        }
        WGPUTexture storage = nullptr;
        WGPUTextureView storageView = nullptr;
        // Made as large as the target, because ReadBack is given the same width and height for
        // either of them.
        if (s["storage"].IsString()) {
            storage = Texture(width, height, Format(s["storage"]), WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc);
            storageView = wgpuTextureCreateView(storage, nullptr);
            WGPUBindGroupEntry e{};
            e.binding = 3;
            e.textureView = storageView;
            entries.push_back(e);
        }
        WGPUBindGroup group = nullptr;
        // A shader without bindings has no group 0 to ask a layout for, so neither layout nor
        // group is made.
        if (!entries.empty()) {
            WGPUBindGroupLayout layout = wgpuRenderPipelineGetBindGroupLayout(pipeline, 0);
            WGPUBindGroupDescriptor gd{nullptr, "program group", layout, entries.size(), entries.data()};
            group = wgpuDeviceCreateBindGroup(device, &gd);
            if (layout) wgpuBindGroupLayoutRelease(layout);
        }
        std::vector<uint8_t> vertices;
        // The floats are stored as their bytes in the machine's order, which is how the vertex
        // fetch reads them back.
        for (const Json& f : s["vertices"].GetArray()) {
            const float value = f.GetFloat();
            const auto* p = reinterpret_cast<const uint8_t*>(&value);
            vertices.insert(vertices.end(), p, p + sizeof value);
        }
        WGPUBuffer vb = Buffer(WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, vertices.size());
        wgpuQueueWriteBuffer(queue, vb, 0, vertices.data(), vertices.size());

        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        WGPUTextureView targetView = wgpuTextureCreateView(target, nullptr);
        WGPURenderPassColorAttachment colour{};
        colour.view = targetView;
        colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        colour.loadOp = WGPULoadOp_Clear;
        colour.storeOp = WGPUStoreOp_Store;
        const Json& clear = s["clear"];
        colour.clearValue = {clear[0].GetDouble(), clear[1].GetDouble(), clear[2].GetDouble(), clear[3].GetDouble()};
        WGPURenderPassDescriptor passDescriptor{};
        passDescriptor.colorAttachmentCount = 1;
        passDescriptor.colorAttachments = &colour;
        WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &passDescriptor);
        wgpuRenderPassEncoderSetPipeline(pass, pipeline);
        if (group) wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vb, 0, vertices.size());
        // A vertex is 32 bytes, so 24 floats make 96 bytes and three vertices.
        wgpuRenderPassEncoderDraw(pass, uint32_t(vertices.size() / 32), 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass);
        wgpuRenderPassEncoderRelease(pass);
        std::vector<uint8_t> pixels =
            ReadBack(encoder, storage ? storage : target, width, height, s["texelBytes"].GetUint());
        wgpuCommandEncoderRelease(encoder);
        wgpuTextureViewRelease(targetView);
        if (storageView) wgpuTextureViewRelease(storageView);
        if (group) wgpuBindGroupRelease(group);
        if (view) wgpuTextureViewRelease(view);
        if (sampler) wgpuSamplerRelease(sampler);
        wgpuRenderPipelineRelease(pipeline);
        wgpuShaderModuleRelease(module);
        for (WGPUBuffer b : buffers) wgpuBufferRelease(b);
        for (WGPUTexture t : textures) wgpuTextureRelease(t);
        buffers.clear();
        textures.clear();
        return pixels;
    }

    std::string error;  // the first error the device reported in the current scene

private:
    // Copies the target to a mapped buffer (rows 256 bytes apart), submits the encoder and returns the
    // packed rows; nothing when the buffer cannot be mapped.
    std::vector<uint8_t> ReadBack(WGPUCommandEncoder encoder, WGPUTexture target, uint32_t width, uint32_t height,
                                  uint32_t texelBytes) {
        const uint32_t rowBytes = width * texelBytes;
        // A texture-to-buffer copy needs rows a multiple of 256 bytes apart: a width of 100 with
        // four bytes a texel gives rows of 400 and a pitch of 512.
        const uint32_t pitch = (rowBytes + 255) / 256 * 256;
        WGPUBuffer readback = Buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, uint64_t(pitch) * height);
        WGPUImageCopyTexture src{nullptr, target, 0, {0, 0, 0}, WGPUTextureAspect_All};
        WGPUImageCopyBuffer dst{nullptr, {nullptr, 0, pitch, height}, readback};
        WGPUExtent3D size{width, height, 1};
        wgpuCommandEncoderCopyTextureToBuffer(encoder, &src, &dst, &size);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &commands);
        bool mapped = false;
        wgpuBufferMapAsync(
            readback, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
            [](WGPUBufferMapAsyncStatus status, void* user) {
                *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
            },
            &mapped);
        // Lets the device run the callback before the flag is read; a mapping that has not
        // completed by then counts as failed.
        wgpuDeviceTick(device);
        std::vector<uint8_t> pixels;
        if (mapped) {
            auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(readback, 0, WGPU_WHOLE_MAP_SIZE));
            for (uint32_t y = 0; y < height; ++y) {
                // Takes the row without its padding: with rows of 400 and a pitch of 512, row 1 is
                // bytes 512 to 911.
                pixels.insert(pixels.end(), p + size_t(y) * pitch, p + size_t(y) * pitch + rowBytes);
            }
            wgpuBufferUnmap(readback);
        } else if (error.empty()) {
            // Set only when there is no error yet, so that a message from the device, which is
            // likely the cause, is kept.
            error = "the read-back buffer could not be mapped";
        }
        wgpuCommandBufferRelease(commands);
        return pixels;
    }

    // Unlike buffers and textures, the sampler goes into no list, so the caller has to release it.
    WGPUSampler Sampler(const Json& j) {
        WGPUSamplerDescriptor d{};
        auto mode = [](const Json& m) { return WGPUAddressMode(Enum(m, {"clamp-to-edge", "repeat", "mirror-repeat"})); };
        d.addressModeU = mode(j["addressModeU"]);
        d.addressModeV = mode(j["addressModeV"]);
        // The third direction plays no part for the two-dimensional textures used here, so the
        // table has no setting for it.
        d.addressModeW = WGPUAddressMode_ClampToEdge;
        d.magFilter = WGPUFilterMode(Enum(j["magFilter"], {"nearest", "linear"}));
        d.minFilter = WGPUFilterMode(Enum(j["minFilter"], {"nearest", "linear"}));
        // A missing filter counts as nearest, and so does any text other than "linear"; this name
        // is not checked through Enum.
        d.mipmapFilter = j.HasMember("mipmapFilter") && std::strcmp(j["mipmapFilter"].GetString(), "linear") == 0
                             ? WGPUMipmapFilterMode_Linear
                             : WGPUMipmapFilterMode_Nearest;
        d.lodMinClamp = j["lodMinClamp"].GetFloat();
        d.lodMaxClamp = j["lodMaxClamp"].GetFloat();
        // WebGPU needs at least 1, which means no anisotropic filtering; the zero of the
        // initialiser would be refused.
        d.maxAnisotropy = j.HasMember("maxAnisotropy") ? uint16_t(j["maxAnisotropy"].GetUint()) : 1;
        return wgpuDeviceCreateSampler(device, &d);
    }

    // The list owns the texture until the scene ends, so callers use the handle without releasing
    // it.
    WGPUTexture Texture(uint32_t width, uint32_t height, WGPUTextureFormat format, WGPUTextureUsageFlags usage,
                        uint32_t levels = 1) {
        WGPUTextureDescriptor d{};
        d.usage = usage;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {width, height, 1};
        d.format = format;
        d.mipLevelCount = levels;
        d.sampleCount = 1;
        textures.push_back(wgpuDeviceCreateTexture(device, &d));
        return textures.back();
    }

    // Owned by the scene's list like the textures. With mapped set, the buffer can be filled
    // through its mapped range before any unmap.
    WGPUBuffer Buffer(WGPUBufferUsageFlags usage, uint64_t size, bool mapped = false) {
        WGPUBufferDescriptor d{nullptr, nullptr, usage, size, mapped};
        buffers.push_back(wgpuDeviceCreateBuffer(device, &d));
        return buffers.back();
    }

    // Builds a pipeline from one draw's description; the caller releases it. The descriptors point
    // at the local vectors and structs, which therefore all have to live until the create call at
    // the end.
    WGPURenderPipeline Pipeline(const Json& p) {
        const bool textured = std::strcmp(p["shader"].GetString(), "textured") == 0;
        WGPUShaderModule module = modules[textured ? 1 : 0];
        std::vector<WGPUVertexAttribute> attributes;
        for (const Json& a : p["attributes"].GetArray()) {
            attributes.push_back({VertexFormat(a["format"]), a["offset"].GetUint64(), a["shaderLocation"].GetUint()});
        }
        std::vector<WGPUVertexAttribute> instanceAttributes;
        // Takes the address of the attributes, so the vector must be complete by now: a later push
        // could move its storage.
        std::vector<WGPUVertexBufferLayout> buffers{
            {p["vertexStride"].GetUint64(), WGPUVertexStepMode_Vertex, attributes.size(), attributes.data()}};
        // The instance attributes are likewise all gathered before their address is taken. This
        // layout comes second and so describes slot 1, where Draw binds the instance data.
        if (p["instanceBuffer"].IsObject()) {
            for (const Json& a : p["instanceBuffer"]["attributes"].GetArray()) {
                instanceAttributes.push_back(
                    {VertexFormat(a["format"]), a["offset"].GetUint64(), a["shaderLocation"].GetUint()});
            }
            buffers.push_back({p["instanceBuffer"]["stride"].GetUint64(), WGPUVertexStepMode_Instance,
                               instanceAttributes.size(), instanceAttributes.data()});
        }
        WGPUBlendState blend{};
        // Filled only for a scene that blends; otherwise the target gets a null pointer, which
        // turns blending off.
        if (p["blend"].IsObject()) blend = {BlendComponent(p["blend"]["color"]), BlendComponent(p["blend"]["alpha"])};
        WGPUColorTargetState target{nullptr, Format(p["targetFormat"]), p["blend"].IsObject() ? &blend : nullptr,
                                    p["writeMask"].GetUint()};
        WGPUFragmentState fragment{nullptr, module, "fs", 0, nullptr, 1, &target};
        WGPUDepthStencilState ds{};
        // Read only when the scene has this part; the descriptor below points at the struct under
        // the same condition.
        if (p["depthStencil"].IsObject()) {
            const Json& j = p["depthStencil"];
            ds.format = Format(j["format"]);
            ds.depthWriteEnabled = j["depthWriteEnabled"].GetBool();
            ds.depthCompare = Compare(j["depthCompare"]);
            ds.stencilFront = StencilFace(j["stencilFront"]);
            ds.stencilBack = StencilFace(j["stencilBack"]);
            ds.stencilReadMask = j["stencilReadMask"].GetUint();
            ds.stencilWriteMask = j["stencilWriteMask"].GetUint();
        }
        WGPURenderPipelineDescriptor d{};
        // The layout must go with the shader: the textured one expects the group that Draw sets,
        // the colour one has none.
        d.layout = textured ? texturedPipelineLayout : colourPipelineLayout;
        d.vertex = {nullptr, module, "vs", 0, nullptr, buffers.size(), buffers.data()};
        d.primitive = {nullptr,
                       WGPUPrimitiveTopology(Enum(p["topology"], {"point-list", "line-list", "line-strip",
                                                                  "triangle-list", "triangle-strip"})),
                       WGPUIndexFormat_Undefined, WGPUFrontFace(Enum(p["frontFace"], {"ccw", "cw"})),
                       WGPUCullMode(Enum(p["cullMode"], {"none", "front", "back"}))};
        d.depthStencil = p["depthStencil"].IsObject() ? &ds : nullptr;
        // One sample a pixel, with all mask bits on and no coverage from alpha.
        d.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
        d.fragment = &fragment;
        return wgpuDeviceCreateRenderPipeline(device, &d);
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    WGPUBindGroupLayout textureLayout = nullptr;
    WGPUPipelineLayout texturedPipelineLayout = nullptr;
    WGPUPipelineLayout colourPipelineLayout = nullptr;
    std::vector<WGPUShaderModule> modules;
    std::vector<WGPUBuffer> buffers;    // made for the current scene
    std::vector<WGPUTexture> textures;  // made for the current scene
};

// Two lower-case digits a byte, the high half first, so 10 becomes "0a" and the printed lines can
// be compared as text.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool programs = argc == 3 && std::strcmp(argv[1], "--programs") == 0;
    if (argc != 2 && !programs) {
        std::fprintf(stderr, "usage: draw_scenes [--programs] scenes.json\n");
        return 2;
    }
    // The table is the last argument with or without the option.
    const char* path = argv[argc - 1];
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document table;
    // Parsing comes before the object check, and both before the member lookups below, which need
    // an object.
    if (!in || table.Parse(text.c_str()).HasParseError() || !table.IsObject()) {
        std::fprintf(stderr, "draw_scenes: cannot read %s\n", path);
        return 2;
    }
    // The shader texts are needed with --programs as well, because the constructor registers them
    // and makes their modules in either case.
    SceneRunner runner(table["shaders"]);
    for (const Json& scene : table[programs ? "programs" : "scenes"].GetArray()) {
        std::vector<uint8_t> pixels =
            programs ? runner.DrawProgram(scene, scene["shader"].GetString()) : runner.Draw(scene);
        // Has to be read before the next scene, which clears the error first.
        const bool refused = !runner.error.empty();
        rapidjson::StringBuffer line;
        rapidjson::Writer<rapidjson::StringBuffer> w(line);
        w.StartObject();
        w.Key("name");
        w.String(scene["name"].GetString());
        w.Key("refused");
        w.Bool(refused);
        // The key is written for each scene, with null when nothing went wrong, so all lines have
        // the same four fields.
        w.Key("error");
        if (refused) {
            w.String(runner.error.c_str());
        } else {
            w.Null();
        }
        w.Key("pixels");
        // Pixels of a refused scene are left out even if ReadBack returned some.
        w.String(refused ? "" : Hex(pixels).c_str());
        w.EndObject();
        std::printf("%s\n", line.GetString());
    }
    // Refused scenes do not change the exit status; it is 2 for wrong arguments, an unreadable
    // table or a name the table should not have.
    return 0;
}
