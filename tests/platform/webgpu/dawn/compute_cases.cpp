// Runs the compute case table (the JSON that tools/dawn/compute_cases.mjs --table writes) on the
// software device through its C interface and prints one JSON line a case: {name, refused, error,
// outputs (hex of each read-back binding, in table order)}, the lines that compute_cases.mjs
// --compare holds against Dawn's committed bytes. Each case: its buffers and storage textures with
// their starting bytes, a pipeline a step with the layout derived from the shader (or explicit layouts
// of its buffers where one has a dynamic offset) and the case's constants, one bind group a group,
// the dispatches in one compute pass each with the step's dynamic offsets, then every read-back
// binding copied to a map-read buffer and mapped.
//   compute_cases table.json
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../../../support/TestGpu.h"
#include "webgpu/webgpu.h"

namespace {

using Json = rapidjson::Value;

// Takes the digits in pairs up to the terminator; a single digit left at the end is dropped, so
// "1a2" gives the one byte 0x1a. The digits are not checked, so the text must be hex.
std::vector<uint8_t> Unhex(const char* text) {
    std::vector<uint8_t> out;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        // Setting bit 0x20 turns an upper-case letter into its lower-case one, so 'A' and 'a' both
        // give 10.
        auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        out.push_back(uint8_t(digit(p[0]) << 4 | digit(p[1])));
    }
    return out;
}

// Writes two lower-case digits a byte, the high half first, so 15 becomes "0f" and the length is
// twice the byte count.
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

// Ties a format name of the table to its C value and to the texel size from which the row lengths
// are worked out.
struct StorageFormat {
    const char* name;
    WGPUTextureFormat format;
    uint32_t texelBytes;
};
constexpr StorageFormat kFormats[] = {
    {"rgba8unorm", WGPUTextureFormat_RGBA8Unorm, 4},    {"r32float", WGPUTextureFormat_R32Float, 4},
    {"r32uint", WGPUTextureFormat_R32Uint, 4},          {"r32sint", WGPUTextureFormat_R32Sint, 4},
    {"rgba32uint", WGPUTextureFormat_RGBA32Uint, 16},   {"rgba32float", WGPUTextureFormat_RGBA32Float, 16},
};

// Gives null for a name that is not listed, which Run turns into the case's error.
const StorageFormat* FindFormat(const char* name) {
    for (const StorageFormat& f : kFormats) {
        if (std::strcmp(f.name, name) == 0) return &f;
    }
    return nullptr;
}

// Rounds up to a multiple of four, which WebGPU asks of the sizes of buffer writes and buffer
// copies: 5 becomes 8, while 8 and 0 stay as they are.
uint64_t Align4(uint64_t n) { return (n + 3) / 4 * 4; }

// Keeps one device for the whole table. Run makes a case's objects, notes them in the lists below
// and lets them go through Release; errors tells the caller whether the case was refused, and has
// to be read before the next Run clears it.
class CaseRunner {
public:
    CaseRunner() { OpenTestGpu(instance, adapter, device, queue, errors); }

    ~CaseRunner() {
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
    }

    // The read-back bytes of each binding marked for it, in table order; Error() says why not.
    std::vector<std::vector<uint8_t>> Run(const Json& c) {
        // An error left from the case before would otherwise keep this one from being submitted.
        errors.clear();
        std::vector<std::vector<uint8_t>> outputs;
        // Ordered by group number, so the last key is the highest group, which the explicit
        // layouts rely on.
        std::map<uint32_t, std::vector<WGPUBindGroupEntry>> groups;
        std::map<uint32_t, std::vector<WGPUBindGroupLayoutEntry>> layoutEntries;  // for explicit layouts
        // One buffer with a dynamic offset turns the whole case to explicit layouts, because a
        // layout derived from a shader never has dynamic offsets.
        bool dynamic = false;
        // What to copy out for one binding: either source or texture is set. A row holds the bytes
        // to keep and pitch is the distance between rows in the copy; a buffer counts as a single
        // row with both equal to its size.
        struct ReadBack {
            WGPUBuffer source = nullptr;
            WGPUTexture texture = nullptr;
            uint64_t row = 0, pitch = 0;
            uint32_t width = 0, rows = 1;
            WGPUBuffer read = nullptr;
        };
        std::vector<ReadBack> readBacks;

        for (const Json& b : c["bindings"].GetArray()) {
            WGPUBindGroupEntry e{};
            e.binding = b["binding"].GetUint();
            const uint32_t group = b.HasMember("group") ? b["group"].GetUint() : 0;
            if (b.HasMember("texture")) {
                const Json& t = b["texture"];
                const StorageFormat* format = FindFormat(t["format"].GetString());
                if (!format) {
                    // The assignment replaces the list, so this message is the one Error gives for
                    // the case.
                    errors = {std::string("the runner does not know the format ") + t["format"].GetString()};
                    return {};
                }
                const uint32_t width = t["width"].GetUint(), height = t["height"].GetUint();
                WGPUTextureDescriptor d{};
                // CopyDst is for the starting bytes and CopySrc for the read-back; the shader
                // itself needs only StorageBinding.
                d.usage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst;
                d.dimension = WGPUTextureDimension_2D;
                d.size = {width, height, 1};
                d.format = format->format;
                d.mipLevelCount = 1;
                d.sampleCount = 1;
                WGPUTexture texture = wgpuDeviceCreateTexture(device, &d);
                textures.push_back(texture);
                // Without data the texture starts as zeros, as WebGPU promises for new resources.
                if (t.HasMember("data")) {
                    std::vector<uint8_t> data = Unhex(t["data"].GetString());
                    WGPUImageCopyTexture dst{nullptr, texture, 0, {0, 0, 0}, WGPUTextureAspect_All};
                    // The rows lie close together here: the 256-byte row rule holds for copies
                    // between buffers and textures, not for queue writes.
                    WGPUTextureDataLayout layout{nullptr, 0, width * format->texelBytes, height};
                    WGPUExtent3D size{width, height, 1};
                    wgpuQueueWriteTexture(queue, &dst, data.data(), data.size(), &layout, &size);
                }
                e.textureView = texture ? wgpuTextureCreateView(texture, nullptr) : nullptr;
                views.push_back(e.textureView);
                if (b.HasMember("read")) {
                    ReadBack r;
                    r.texture = texture;
                    r.row = uint64_t(width) * format->texelBytes;
                    // WebGPU wants rows 256 bytes apart, or a multiple of it, in a
                    // texture-to-buffer copy: five rgba8unorm texels make a row of 20 and a pitch
                    // of 256, and 65 make 260 and 512.
                    r.pitch = (r.row + 255) / 256 * 256;
                    r.width = width;
                    r.rows = height;
                    readBacks.push_back(r);
                }
            } else {
                const std::string kind = b["buffer"].GetString();
                // The size is rounded up so that the whole buffer can be copied out later; a table
                // size of 10 makes 12, and the read-back then has 12 bytes too.
                const uint64_t size = Align4(b["size"].GetUint64());
                const WGPUBufferUsageFlags usage =
                    (kind == "uniform" ? WGPUBufferUsage_Uniform : WGPUBufferUsage_Storage) |
                    WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
                WGPUBuffer buffer = Buffer(usage, size);
                if (b.HasMember("data")) {
                    std::vector<uint8_t> data = Unhex(b["data"].GetString());
                    // The added bytes are zeros, so six bytes of data are written as eight.
                    data.resize(Align4(data.size()));
                    wgpuQueueWriteBuffer(queue, buffer, 0, data.data(), data.size());
                }
                e.buffer = buffer;
                WGPUBindGroupLayoutEntry le{};
                le.binding = e.binding;
                le.visibility = WGPUShaderStage_Compute;
                le.buffer.type = kind == "uniform"           ? WGPUBufferBindingType_Uniform
                                 : kind == "read-only-storage" ? WGPUBufferBindingType_ReadOnlyStorage
                                                               : WGPUBufferBindingType_Storage;
                le.buffer.hasDynamicOffset = b.HasMember("dynamic") && b["dynamic"].GetBool();
                dynamic = dynamic || le.buffer.hasDynamicOffset;
                layoutEntries[group].push_back(le);
                e.offset = b.HasMember("bindOffset") ? b["bindOffset"].GetUint64() : 0;
                // Without a size of its own the binding runs from its offset to the end of the
                // buffer: 512 bytes with an offset of 256 bind the last 256.
                e.size = b.HasMember("bindSize") ? b["bindSize"].GetUint64() : size - e.offset;
                if (b.HasMember("read")) {
                    ReadBack r;
                    r.source = buffer;
                    // The read-back takes the whole buffer, not only the part that was bound, so a
                    // write outside the binding shows as well.
                    r.row = r.pitch = size;
                    readBacks.push_back(r);
                }
            }
            groups[group].push_back(e);
        }

        // The keys point at strings inside the table, which has to outlive the pipelines made
        // below. The same constants go to the pipeline of each step.
        std::vector<WGPUConstantEntry> constants;
        for (const auto& m : c["constants"].GetObject()) {
            constants.push_back({nullptr, m.name.GetString(), m.value.GetDouble()});
        }
        const std::string code = c["code"].GetString();
        WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor}, code.c_str()};
        WGPUShaderModuleDescriptor md{&wgsl.chain, c["name"].GetString()};
        WGPUShaderModule module = wgpuDeviceCreateShaderModule(device, &md);

        // explicit layouts, one a group numbered from 0, where a buffer has a dynamic offset
        std::vector<WGPUBindGroupLayout> explicitLayouts;
        // Left null, it asks the device to derive each pipeline's layout from the shader.
        WGPUPipelineLayout pipelineLayout = nullptr;
        if (dynamic) {
            // A pipeline layout finds its groups by position, so a number without buffers still
            // needs a layout: with groups 0 and 2 in use, three are made and the middle one has no
            // entries.
            for (uint32_t g = 0; !groups.empty() && g <= groups.rbegin()->first; ++g) {
                const std::vector<WGPUBindGroupLayoutEntry>& entries = layoutEntries[g];
                WGPUBindGroupLayoutDescriptor d{nullptr, "case layout", entries.size(), entries.data()};
                explicitLayouts.push_back(wgpuDeviceCreateBindGroupLayout(device, &d));
            }
            WGPUPipelineLayoutDescriptor d{nullptr, "case layout", explicitLayouts.size(), explicitLayouts.data()};
            pipelineLayout = wgpuDeviceCreatePipelineLayout(device, &d);
        }

        // The steps and the read-back copies go into this one encoder, so a single submission runs
        // them in order and the copies see what the last step left.
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        for (const Json& step : c["steps"].GetArray()) {
            WGPUComputePipelineDescriptor pd{};
            pd.label = step["entry"].GetString();
            pd.layout = pipelineLayout;
            pd.compute.module = module;
            pd.compute.entryPoint = step["entry"].GetString();
            pd.compute.constantCount = constants.size();
            pd.compute.constants = constants.data();
            WGPUComputePipeline pipeline = wgpuDeviceCreateComputePipeline(device, &pd);
            // Recording stops at the first pipeline that is missing. The error keeps the commands
            // from being submitted, and no null gets into the list, which Release walks without a
            // check.
            if (!pipeline) {
                errors.push_back(std::string("no compute pipeline for ") + pd.compute.entryPoint);
                break;
            }
            pipelines.push_back(pipeline);
            WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, nullptr);
            wgpuComputePassEncoderSetPipeline(pass, pipeline);
            // Stays empty for a step without offsets, and the groups are then set with a count of
            // zero.
            std::vector<uint32_t> offsets;
            if (step.HasMember("offsets")) {
                for (const Json& o : step["offsets"].GetArray()) offsets.push_back(o.GetUint());
            }
            // The groups are made anew for each step because a derived layout belongs to its
            // pipeline: WebGPU does not accept a group made from it with another pipeline.
            for (auto& [index, entries] : groups) {
                WGPUBindGroupLayout layout = dynamic ? explicitLayouts[index]
                                                     : wgpuComputePipelineGetBindGroupLayout(pipeline, index);
                WGPUBindGroupDescriptor gd{nullptr, "case group", layout, entries.size(), entries.data()};
                WGPUBindGroup group = wgpuDeviceCreateBindGroup(device, &gd);
                // Asking the pipeline for a layout hands over a reference that has to be released;
                // the explicit layouts serve all steps and are released at the end.
                if (layout && !dynamic) wgpuBindGroupLayoutRelease(layout);
                bindGroups.push_back(group);
                wgpuComputePassEncoderSetBindGroup(pass, index, group, offsets.size(), offsets.data());
            }
            if (step.HasMember("indirect")) {
                const Json& counts = step["indirect"];
                const uint32_t args[3] = {counts[0].GetUint(), counts[1].GetUint(), counts[2].GetUint()};
                // Each indirect step has its own buffer. The queue writes all take effect before
                // the one submission, so with a shared buffer every such step would run with the
                // last step's counts.
                WGPUBuffer indirect = Buffer(WGPUBufferUsage_Indirect | WGPUBufferUsage_CopyDst, sizeof args);
                wgpuQueueWriteBuffer(queue, indirect, 0, args, sizeof args);
                wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass, indirect, 0);
            } else {
                const Json& d = step["dispatch"];
                wgpuComputePassEncoderDispatchWorkgroups(pass, d[0].GetUint(), d[1].GetUint(), d[2].GetUint());
            }
            wgpuComputePassEncoderEnd(pass);
            wgpuComputePassEncoderRelease(pass);
        }

        // Taken by reference, because the buffer made here is stored for the mapping after the
        // submission.
        for (ReadBack& r : readBacks) {
            r.read = Buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, r.pitch * r.rows);
            if (r.texture) {
                WGPUImageCopyTexture src{nullptr, r.texture, 0, {0, 0, 0}, WGPUTextureAspect_All};
                WGPUImageCopyBuffer dst{nullptr, {nullptr, 0, uint32_t(r.pitch), r.rows}, r.read};
                WGPUExtent3D size{r.width, r.rows, 1};
                wgpuCommandEncoderCopyTextureToBuffer(encoder, &src, &dst, &size);
            } else {
                wgpuCommandEncoderCopyBufferToBuffer(encoder, r.source, 0, r.read, 0, r.row);
            }
        }
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        // Looked at after the encoder is finished, so an error from recording or finishing also
        // stops the submission.
        if (errors.empty()) wgpuQueueSubmit(queue, 1, &commands);
        for (const ReadBack& r : readBacks) {
            // Covers errors from the submission and from an earlier Map in this loop; outputs may
            // then be incomplete, and main prints none of them.
            if (!errors.empty()) break;
            outputs.push_back(Map(r.read, r.row, r.pitch, r.rows));
        }

        if (commands) wgpuCommandBufferRelease(commands);
        wgpuCommandEncoderRelease(encoder);
        if (module) wgpuShaderModuleRelease(module);
        for (WGPUBindGroupLayout l : explicitLayouts) {
            if (l) wgpuBindGroupLayoutRelease(l);
        }
        if (pipelineLayout) wgpuPipelineLayoutRelease(pipelineLayout);
        // Comes after the mapping, since the read-back buffers are in the same lists.
        Release();
        return outputs;
    }

    // The first error of the current case, the device's or the runner's own ("" when none).
    std::string Error() const {
        if (errors.empty()) return "";
        // main takes an empty string as success, so an error without a message still needs some
        // text.
        return errors.front().empty() ? "error" : errors.front();
    }

private:
    // The list owns the buffer until Release; callers use the handle but do not release it. A
    // refused buffer may enter the list as null.
    WGPUBuffer Buffer(WGPUBufferUsageFlags usage, uint64_t size) {
        WGPUBufferDescriptor d{nullptr, nullptr, usage, size, false};
        WGPUBuffer b = wgpuDeviceCreateBuffer(device, &d);
        buffers.push_back(b);
        return b;
    }

    // The packed rows of a submitted read-back buffer; nothing when it cannot be mapped.
    std::vector<uint8_t> Map(WGPUBuffer read, uint64_t row, uint64_t pitch, uint32_t rows) {
        bool mapped = false;
        wgpuBufferMapAsync(
            read, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
            [](WGPUBufferMapAsyncStatus status, void* user) {
                *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
            },
            &mapped);
        // Gives the device its chance to run the callback. The flag is read straight afterwards,
        // so a mapping that has not completed counts as failed.
        wgpuDeviceTick(device);
        std::vector<uint8_t> bytes;
        if (!mapped) {
            errors.push_back("the read-back buffer could not be mapped");
            return bytes;
        }
        auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(read, 0, WGPU_WHOLE_MAP_SIZE));
        if (!p) {
            errors.push_back("the read-back buffer has no mapped range");
            return bytes;
        }
        // Leaves out the padding between rows: with a row of 20 and a pitch of 256, the second row
        // is bytes 256 to 275, and the result holds 20 bytes a row.
        for (uint32_t y = 0; y < rows; ++y) bytes.insert(bytes.end(), p + y * pitch, p + y * pitch + row);
        wgpuBufferUnmap(read);
        return bytes;
    }

    // Lets go of the current case's objects, the groups and pipelines before the resources they
    // use. The lists are emptied so that the next case does not release the same handles again.
    void Release() {
        for (WGPUBindGroup g : bindGroups) if (g) wgpuBindGroupRelease(g);
        for (WGPUComputePipeline p : pipelines) wgpuComputePipelineRelease(p);
        for (WGPUTextureView v : views) if (v) wgpuTextureViewRelease(v);
        for (WGPUTexture t : textures) if (t) wgpuTextureRelease(t);
        for (WGPUBuffer b : buffers) if (b) wgpuBufferRelease(b);
        bindGroups.clear();
        pipelines.clear();
        views.clear();
        textures.clear();
        buffers.clear();
    }

    // Opened by the constructor and shared by all cases.
    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    // The current case's errors, the device's and the runner's own, in the order they came.
    std::vector<std::string> errors;
    // made for the current case
    std::vector<WGPUBuffer> buffers;
    std::vector<WGPUTexture> textures;
    std::vector<WGPUTextureView> views;
    std::vector<WGPUComputePipeline> pipelines;
    std::vector<WGPUBindGroup> bindGroups;
};

}  // namespace

// Returns 2 for wrong arguments or an unreadable table. A refused case is a result like any other:
// it is printed and the exit status stays 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: compute_cases table.json\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document table;
    // The order matters: the text is parsed first, and the member is looked up only once the table
    // is known to be an object.
    if (!in || table.Parse(text.c_str()).HasParseError() || !table.IsObject() || !table["cases"].IsArray()) {
        std::fprintf(stderr, "compute_cases: cannot read %s\n", argv[1]);
        return 2;
    }
    CaseRunner runner;
    for (const Json& c : table["cases"].GetArray()) {
        std::vector<std::vector<uint8_t>> outputs = runner.Run(c);
        const std::string error = runner.Error();
        const bool refused = !error.empty();
        rapidjson::StringBuffer line;
        rapidjson::Writer<rapidjson::StringBuffer> w(line);
        w.StartObject();
        w.Key("name");
        w.String(c["name"].GetString());
        w.Key("refused");
        w.Bool(refused);
        // A refused case has an error and no outputs key, the other cases the reverse.
        if (refused) {
            w.Key("error");
            w.String(error.c_str());
        } else {
            w.Key("outputs");
            w.StartArray();
            for (const std::vector<uint8_t>& o : outputs) w.String(Hex(o).c_str());
            w.EndArray();
        }
        w.EndObject();
        std::printf("%s\n", line.GetString());
        // Flushed a line at a time, so the results so far are out even if a later case ends the
        // process.
        std::fflush(stdout);
    }
    return 0;
}
