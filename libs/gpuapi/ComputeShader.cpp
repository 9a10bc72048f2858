/*
 * Builds a compute pipeline from WGSL code and runs it with the values that scripts set through
 * uniforms. Registering a uniform reserves its place: a bind group record for its group, and a
 * byte block and an entry for its binding. The setters change only that block or entry and mark
 * the record dirty; Dispatch then rebuilds the dirty records and submits one compute pass. A
 * uniform without a place is accepted, and what is set on it is dropped. Destroy gives everything
 * back and also runs from the destructor, so it must bear being called twice.
 */
#include "gpuapi/ComputeShader.h"

#include <cstring>

#include "data/BufferTable.h"
#include "gpuapi/ComputeBuffer.h"
#include "gpuapi/GpuObjects.h"
#include "images/TexturePageEntry.h"
#include "render/GpuTextures.h"
#include "render/PageEntryRegistry.h"
#include "render/TextureTable.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

VXObjectBase* ShaderUniform::prototype = nullptr;
VXObjectBase* ComputeShader::prototype = nullptr;

VXObjectBase* ShaderUniform::CreateWrapper() { return MakeComputeWrapper(this, prototype); }

namespace {

ShaderUniform* ComputeShaderUniformArg(const twval& value) { return CastNative<ShaderUniform>(value); }

void ComputeShaderRequireKind(bool ok, const char* message) {
    if (!ok) RaiseError(message);
}

// Replaces a counted handle, taking a reference to the new one and releasing the old.
template <class Handle>
void ComputeShaderSwap(Handle& slot, Handle next, void (*addRef)(Handle), void (*release)(Handle)) {
    // The new reference is taken first, so swapping a handle for itself cannot drop its last
    // reference in between.
    if (next) addRef(next);
    if (slot) release(slot);
    slot = next;
}

// The id of the texture a script value names: a page entry's texture, else the number itself;
// -1 when that texture is not resident.
int32_t ComputeShaderTextureId(const twval& value) {
    int32_t id;
    if (ValueIsPtr(value)) {
        const TexturePageEntry* entry = ValueToPageEntry(value);
        id = entry ? entry->texture : -1;
    } else {
        id = ArgToInt32(value);
    }
    return EnsureTextureResident(id, false, false, false, true, nullptr) ? id : -1;
}

const char* ComputeShaderArrayKindMessage(bool floats) {
    return floats ? "Given shader uniform is not an array of float32!"
                  : "Given shader uniform is not an array of int32!";
}

}  // namespace

// ---- bind group records ----

void BindGroupRecord::AddUniform(const ShaderUniform& uniform) {
    // RegisterUniform has already turned away negative bindings, so the cast keeps the value.
    const size_t b = static_cast<size_t>(uniform.binding);
    if (dataBlocks.size() < b + 1) dataBlocks.resize(b + 1);
    // Uniforms with the same binding share one block, which grows to the furthest end: offset 0
    // size 16 and offset 16 size 4 give 20 bytes.
    const size_t end = static_cast<size_t>(uniform.offset + uniform.size);
    if (dataBlocks[b].size() < end) dataBlocks[b].resize(end, 0);
    if (uniformBuffers.size() < b + 1) uniformBuffers.resize(b + 1, nullptr);
    // Lower bindings get empty entries too. If binding 2 is the only one declared, 0 and 1 stay
    // unset and Rebuild raises for them.
    if (entries.size() < b + 1) entries.resize(b + 1, WGPUBindGroupEntry{});
    entries[b].binding = static_cast<uint32_t>(b);
    // Covers whatever buffer the entry holds, so a grown block or another storage buffer needs no
    // new size here.
    entries[b].size = WGPU_WHOLE_SIZE;
    dirty = true;
}

void BindGroupRecord::Rebuild() {
    // A clean record keeps its bind group, so repeated dispatches without changes upload nothing.
    if (!dirty) return;
    for (size_t b = dataBlocks.size(); b-- > 0;) {
        const std::vector<uint8_t>& block = dataBlocks[b];
        // A binding whose uniforms all have offset and size 0 has no block; its entry holds what
        // SetBuffer or SetTexture put there.
        if (block.empty()) continue;
        WGPUBuffer& buffer = uniformBuffers[b];
        // A block that grew since its buffer was made gets a buffer of its new size.
        if (buffer && wgpuBufferGetSize(buffer) < block.size()) {
            // The entry still has its own reference to the old buffer, which the swap below gives
            // back.
            wgpuBufferDestroy(buffer);
            wgpuBufferRelease(buffer);
            buffer = nullptr;
        }
        if (!buffer) {
            WGPUBufferDescriptor descriptor{};
            descriptor.label = "ShaderUniformBuffer";
            descriptor.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
            descriptor.size = block.size();
            buffer = wgpuDeviceCreateBuffer(ComputeDevice(), &descriptor);
        }
        // Uploads the whole block even for one changed value. Queue order keeps dispatches
        // submitted earlier on the old bytes.
        wgpuQueueWriteBuffer(ComputeQueue(), buffer, 0, block.data(), block.size());
        // The entry counts a reference apart from the one in uniformBuffers. A binding with a
        // block gets its uniform buffer here in place of any buffer set before.
        ComputeShaderSwap(entries[b].buffer, buffer, wgpuBufferAddRef, wgpuBufferRelease);
    }
    for (size_t b = entries.size(); b-- > 0;) {
        const WGPUBindGroupEntry& entry = entries[b];
        // Raising here leaves dirty set, so a dispatch after the missing binding has been set
        // rebuilds the record.
        if (!entry.buffer && !entry.sampler && !entry.textureView)
            RaiseErrorF("Compute shader binding %d, group %d is not set!", static_cast<int32_t>(b), group);
    }
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = "ComputeShaderBindGroup";
    descriptor.layout = layout;
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    WGPUBindGroup made = wgpuDeviceCreateBindGroup(ComputeDevice(), &descriptor);
    // Only this reference to the old group goes; work already submitted with it is not affected.
    if (bindGroup) wgpuBindGroupRelease(bindGroup);
    bindGroup = made;
    dirty = false;
}

void BindGroupRecord::Release() {
    // Only the uniform buffers made by Rebuild are destroyed, which frees their memory without
    // waiting for the last reference.
    for (WGPUBuffer& buffer : uniformBuffers)
        if (buffer) wgpuBufferDestroy(buffer);
    if (bindGroup) wgpuBindGroupRelease(bindGroup);
    bindGroup = nullptr;
    for (WGPUBindGroupEntry& entry : entries) {
        if (entry.textureView) wgpuTextureViewRelease(entry.textureView);
        if (entry.sampler) wgpuSamplerRelease(entry.sampler);
        // This may be the storage buffer of a ComputeBuffer that is still in use, so the entry
        // gives up its reference and does not destroy it.
        if (entry.buffer) wgpuBufferRelease(entry.buffer);
    }
    entries.clear();
    for (WGPUBuffer& buffer : uniformBuffers)
        if (buffer) wgpuBufferRelease(buffer);
    uniformBuffers.clear();
    dataBlocks.clear();
    if (layout) wgpuBindGroupLayoutRelease(layout);
    layout = nullptr;
}

// ---- the shader ----

ComputeShader::ComputeShader(const char* code, const char* entryPoint, const Constants& constants) {
    WGPUDevice device = ComputeDevice();
    WGPUShaderModuleWGSLDescriptor wgsl{};
    wgsl.chain.sType = WGPUSType_ShaderModuleWGSLDescriptor;
    wgsl.code = code;
    WGPUShaderModuleDescriptor moduleDescriptor{};
    moduleDescriptor.nextInChain = &wgsl.chain;
    moduleDescriptor.label = "ComputeShader";
    WGPUShaderModule module = wgpuDeviceCreateShaderModule(device, &moduleDescriptor);

    std::vector<WGPUConstantEntry> entries;
    // The entries borrow the key text, so key must be a reference into constants and not a copy;
    // constants outlives the create call below.
    for (const auto& [key, value] : constants) entries.push_back(WGPUConstantEntry{nullptr, key.c_str(), value});
    WGPUComputePipelineDescriptor descriptor{};
    descriptor.label = "ComputePipeline";
    descriptor.compute.module = module;
    descriptor.compute.entryPoint = entryPoint;
    descriptor.compute.constantCount = entries.size();
    descriptor.compute.constants = entries.data();
    // A WGSL or pipeline error goes to the device's error callback; the pipeline is kept as made.
    pipeline = wgpuDeviceCreateComputePipeline(device, &descriptor);
    // The pipeline keeps what it needs of the module, so this reference is no longer wanted.
    if (module) wgpuShaderModuleRelease(module);
}

ComputeShader::~ComputeShader() { Destroy(); }

VXObjectBase* ComputeShader::CreateWrapper() { return MakeComputeWrapper(this, prototype); }

void ComputeShader::AddUniform(const twval& descriptorValue) {
    VXObjectBase* descriptor = ExpectObject(descriptorValue, "expected object");
    auto read = [&](const char* name) { return descriptor->OpGet(InternAtom(name)); };
    // Optional fields count only when the descriptor has them as its own properties, so an offset
    // found on its prototype is ignored and 0 is used.
    auto own = [&](const char* name) { return !descriptor->OpGetOwnPropertyByName(name).absent; };
    std::string name = ArgToString(read("name"))->Text();
    // Cuts the name at its first zero character, since GetUniform compares with strcmp and could
    // not see anything after it.
    name.resize(std::strlen(name.c_str()));
    const int32_t group = ArgToInt32(read("group"));
    const int32_t binding = ArgToInt32(read("binding"));
    const int64_t offset = own("offset") ? ArgToInt64(read("offset")) : 0;
    const int64_t size = own("size") ? ArgToInt64(read("size")) : 0;
    const int32_t type = ArgToInt32(read("type"));
    // The default of 1 matches neither subtype that SetArray accepts, so an array uniform has to
    // state its subtype.
    const int32_t subtype = own("subtype") ? ArgToInt32(read("subtype")) : 1;

    // -1 leaves a uniform unbound; any other place that no record or block can have is refused.
    if (group < -1 || binding < -1)
        RaiseErrorF("Shader uniform %s has a negative group %d or binding %d!", name.c_str(), group, binding);
    if (group >= kComputeMaxGroups || binding >= kComputeMaxBinding)
        RaiseErrorF("Shader uniform %s group %d or binding %d is out of range!", name.c_str(), group, binding);
    // The offset is bounded first, so the subtraction cannot go below zero, and offset + size
    // cannot overflow when the block is sized.
    if (offset < 0 || size < 0 || offset > kComputeMaxBlockBytes || size > kComputeMaxBlockBytes - offset)
        RaiseErrorF("Shader uniform %s offset %lld and size %lld exceed the %lld bytes of a binding!", name.c_str(),
                    (long long)offset, (long long)size, (long long)kComputeMaxBlockBytes);

    // Created after every read and check, so a refused descriptor leaves no uniform behind.
    auto* uniform = new ShaderUniform(std::move(name));
    uniform->group = group;
    uniform->binding = binding;
    uniform->offset = offset;
    uniform->size = size;
    uniform->type = type;
    uniform->subtype = subtype;
    RegisterUniform(uniform);
}

void ComputeShader::RegisterUniform(ShaderUniform* uniform) {
    // The uniforms vector is native memory, so the root is what keeps the object alive until
    // Destroy releases it.
    GCAddRoot(uniform);
    uniforms.push_back(uniform);
    // An unbound uniform stays in the list and GetUniform still finds it, but it gets no record.
    if (uniform->group < 0 || uniform->binding < 0) return;
    // Fills the gaps as well: group 2 on an empty list makes records 0, 1 and 2, because a
    // record's index is its group number in Dispatch.
    while (bindGroups.size() <= static_cast<size_t>(uniform->group)) {
        BindGroupRecord record;
        record.group = static_cast<int32_t>(bindGroups.size());
        record.layout = pipeline ? wgpuComputePipelineGetBindGroupLayout(pipeline, record.group) : nullptr;
        bindGroups.push_back(std::move(record));
    }
    bindGroups[uniform->group].AddUniform(*uniform);
}

ShaderUniform* ComputeShader::GetUniform(const char* name) {
    // Searches in the order of registration, so of two uniforms with the same name the first is
    // found.
    for (ShaderUniform* uniform : uniforms)
        if (std::strcmp(uniform->name.c_str(), name) == 0) return uniform;
    // An unknown name gives a new uniform instead of null. It is neither listed nor rooted, so a
    // later search for the name does not return it.
    return new ShaderUniform(name);
}

// Null means that the uniform has no place in this shader, and the setters then return without an
// error.
BindGroupRecord* ComputeShader::BoundRecord(const ShaderUniform& uniform, int64_t bytes) {
    if (uniform.group < 0 || uniform.binding < 0) return nullptr;
    if (static_cast<size_t>(uniform.group) >= bindGroups.size()) return nullptr;
    BindGroupRecord& record = bindGroups[uniform.group];
    if (static_cast<size_t>(uniform.binding) >= record.entries.size()) return nullptr;
    // Tested after the place is found, so data that is too long raises only for a uniform with a
    // place. Setting a buffer or texture passes 0 bytes, which cannot exceed the size.
    if (bytes > uniform.size)
        RaiseErrorF("Given data of %lld bytes exceeds shader uniform %s's size %lld!", (long long)bytes,
                    uniform.name.c_str(), (long long)uniform.size);
    return &record;
}

void ComputeShader::WriteBytes(const ShaderUniform& uniform, const void* bytes, int64_t size) {
    BindGroupRecord* record = BoundRecord(uniform, size);
    if (!record) return;
    std::vector<uint8_t>& block = record->dataBlocks[uniform.binding];
    std::memcpy(block.data() + uniform.offset, bytes, static_cast<size_t>(size));
    // The upload is left to Rebuild, so many writes between two dispatches cost one upload per
    // binding.
    record->dirty = true;
}

void ComputeShader::SetFloat(const twval& uniformValue, float value) {
    ShaderUniform* uniform = ComputeShaderUniformArg(uniformValue);
    ComputeShaderRequireKind(uniform->type == kUniformFloat, "Given shader uniform is not a float32!");
    // The 4 bytes count against the declared size: a bound uniform declared without a size has
    // size 0 and raises here.
    WriteBytes(*uniform, &value, 4);
}

void ComputeShader::SetInt(const twval& uniformValue, int32_t value) {
    ShaderUniform* uniform = ComputeShaderUniformArg(uniformValue);
    ComputeShaderRequireKind(uniform->type == kUniformInt, "Given shader uniform is not an int32!");
    WriteBytes(*uniform, &value, 4);
}

void ComputeShader::SetArray(const twval& uniformValue, VXArray* array, bool floats) {
    ShaderUniform* uniform = ComputeShaderUniformArg(uniformValue);
    // Subtype 3 stands for floats and 2 for integers. The array must match exactly, as the shader
    // would read the words as the declared type.
    ComputeShaderRequireKind(uniform->type == kUniformArray && uniform->subtype == (floats ? 3 : 2),
                             ComputeShaderArrayKindMessage(floats));
    const uint64_t length = array->Length();
    // An empty array changes nothing; it does not clear earlier values.
    if (length == 0) return;
    // More elements than any block can hold are refused before they are converted.
    if (length > static_cast<uint64_t>(kComputeMaxBlockBytes / 4))
        RaiseErrorF("Given data of %llu bytes exceeds shader uniform %s's size %lld!", (unsigned long long)length * 4,
                    uniform->name.c_str(), (long long)uniform->size);
    // A shorter array replaces the front of the uniform, and the bytes after it keep their earlier
    // values.
    const std::vector<uint8_t> bytes = ArrayToWords(array, 0, length, floats);
    WriteBytes(*uniform, bytes.data(), static_cast<int64_t>(bytes.size()));
}

void ComputeShader::SetFromBinaryBuffer(const twval& uniformValue, int32_t bufferIndex, int32_t offset, int32_t count,
                                        bool floats) {
    ShaderUniform* uniform = ComputeShaderUniformArg(uniformValue);
    ComputeShaderRequireKind(uniform->type == kUniformArray && uniform->subtype == (floats ? 3 : 2),
                             ComputeShaderArrayKindMessage(floats));
    IBuffer* buffer = GetBuffer(bufferIndex);
    if (!buffer) RaiseError("Given buffer does not exist!");
    if (offset < 0) RaiseErrorF("Offset cannot be a negative number but %d was given!", offset);
    if (count < 0) RaiseErrorF("Count cannot be a negative number but %d was given!", count);
    // Widened before multiplying: a count of 600000000 needs 2400000000 bytes, which does not fit
    // in an int32_t.
    const int64_t bytes = int64_t{count} * 4;
    // offset is in bytes and count in 4-byte elements, so offset 8 with count 2 needs a buffer of
    // at least 16 bytes.
    if (bytes + offset > buffer->size)
        RaiseErrorF(floats ? "Given offset %d and count %d exceeds buffer's size %d!"
                           : "Given offset %d and count %d overflows buffer's size %d bytes!",
                    offset, count, buffer->size);
    if (count == 0) return;
    // The bytes are copied now and without conversion, so later changes to the binary buffer need
    // another call to reach the shader.
    WriteBytes(*uniform, buffer->data + offset, bytes);
}

void ComputeShader::SetBuffer(const twval& uniformValue, const twval& bufferValue) {
    ShaderUniform* uniform = ComputeShaderUniformArg(uniformValue);
    ComputeShaderRequireKind(uniform->type == kUniformBuffer, "Given shader uniform is not a buffer!");
    ComputeBuffer* buffer = CastNative<ComputeBuffer>(bufferValue);
    // Happens before the place is looked up, so the buffer is unmapped even when the uniform has
    // none.
    buffer->UnmapFromCreation();
    BindGroupRecord* record = BoundRecord(*uniform, 0);
    if (!record) return;
    // The entry takes its own reference, so the handle stays valid if the ComputeBuffer is freed
    // before the next dispatch.
    ComputeShaderSwap(record->entries[uniform->binding].buffer, buffer->mainBuffer, wgpuBufferAddRef,
                      wgpuBufferRelease);
    record->dirty = true;
}

void ComputeShader::SetTexture(const twval& uniformValue, const twval& texture) {
    ShaderUniform* uniform = ComputeShaderUniformArg(uniformValue);
    ComputeShaderRequireKind(uniform->type == kUniformTexture, "Given shader uniform is not a texture!");
    const int32_t id = ComputeShaderTextureId(texture);
    const GpuTextureEntry* entry = id == -1 ? nullptr : FindGpuTexture(id);
    // Raised before the place is looked up, so a missing texture is an error even for a uniform
    // without a place.
    if (!entry || !entry->samplingView) RaiseError("Given texture does not exist!");
    BindGroupRecord* record = BoundRecord(*uniform, 0);
    if (!record) return;
    // Holds the view as it is now; if the texture gets another view later, the uniform must be set
    // again.
    ComputeShaderSwap(record->entries[uniform->binding].textureView, entry->samplingView, wgpuTextureViewAddRef,
                      wgpuTextureViewRelease);
    record->dirty = true;
}

void ComputeShader::Dispatch(int32_t x, int32_t y, int32_t z) {
    // Destroy clears the pipeline too, so this test comes first to give the more exact message.
    if (destroyed) RaiseError("Cannot dispatch a destroyed compute shader!");
    if (!pipeline) RaiseError("Compute shader has no pipeline!");
    // Every group is made ready before any command is recorded, so a binding that is not set
    // leaves nothing half recorded.
    for (BindGroupRecord& record : bindGroups) record.Rebuild();

    WGPUCommandEncoderDescriptor encoderDescriptor{nullptr, "ComputeEncoder"};
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(ComputeDevice(), &encoderDescriptor);
    WGPUComputePassDescriptor passDescriptor{nullptr, "ComputePass", nullptr};
    WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, &passDescriptor);
    wgpuComputePassEncoderSetPipeline(pass, pipeline);
    // The vector index serves as the group number, which is why RegisterUniform leaves no gaps.
    for (size_t i = 0; i < bindGroups.size(); ++i)
        wgpuComputePassEncoderSetBindGroup(pass, static_cast<uint32_t>(i), bindGroups[i].bindGroup, 0, nullptr);
    // The counts are passed on bit for bit, so a negative one becomes huge: -1 is 4294967295.
    wgpuComputePassEncoderDispatchWorkgroups(pass, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                             static_cast<uint32_t>(z));
    // The pass must end before the encoder can be finished.
    wgpuComputePassEncoderEnd(pass);
    WGPUCommandBufferDescriptor commandDescriptor{nullptr, "ComputeCommand"};
    WGPUCommandBuffer command = wgpuCommandEncoderFinish(encoder, &commandDescriptor);
    wgpuQueueSubmit(ComputeQueue(), 1, &command);

    WGPUQueueWorkDoneCallbackInfo2 done{};
    done.mode = WGPUCallbackMode_WaitAnyOnly;
    // Nothing has to happen when the work is done. The callback uses no userdata, so it stays
    // valid after the shader is gone.
    done.callback = [](WGPUQueueWorkDoneStatus, void*, void*) {};
    const WGPUFuture work = wgpuQueueOnSubmittedWorkDone2(ComputeQueue(), done);
    // The future is kept because in this mode it is answered only by a wait that names it; id 0
    // means there is nothing to wait for.
    if (work.id) pendingWork.push_back(work);
    // One poll that does not wait: the dispatch returns while the GPU works.
    AnswerFinishedWork();

    if (command) wgpuCommandBufferRelease(command);
    if (pass) wgpuComputePassEncoderRelease(pass);
    if (encoder) wgpuCommandEncoderRelease(encoder);
}

void ComputeShader::AnswerFinishedWork() {
    if (pendingWork.empty() || !ComputeInstance()) return;
    std::vector<WGPUFutureWaitInfo> infos;
    for (WGPUFuture future : pendingWork) infos.push_back(WGPUFutureWaitInfo{future, 0});
    // With a time-out of 0 this marks the futures that are already done and returns at once.
    wgpuInstanceWaitAny(ComputeInstance(), infos.size(), infos.data(), 0);
    // The list is rebuilt from the unfinished futures, so it does not grow with every dispatch
    // ever made.
    pendingWork.clear();
    for (const WGPUFutureWaitInfo& info : infos)
        if (!info.completed) pendingWork.push_back(info.future);
}

void ComputeShader::Destroy() {
    AnswerFinishedWork();
    // Unfinished futures can be dropped, since their callback does not refer to this shader.
    pendingWork.clear();
    for (ShaderUniform* uniform : uniforms) GCReleaseRoot(uniform);
    // Emptied along with the roots, so that the destructor's run after an explicit Destroy does
    // not release a root twice.
    uniforms.clear();
    for (BindGroupRecord& record : bindGroups) record.Release();
    // With no records left, setters called after this find no place and change nothing, while
    // Dispatch raises.
    bindGroups.clear();
    if (pipeline) wgpuComputePipelineRelease(pipeline);
    pipeline = nullptr;
    destroyed = true;
}

VXObjectBase* CreateComputeShader(const char* code, const char* entryPoint, const ComputeShader::Constants& constants) {
    auto shader = std::make_unique<ComputeShader>(code, entryPoint, constants);
    // The unique_ptr frees the shader if its constructor raises; it gives up ownership just before
    // the wrapper is requested.
    return shader.release()->GetWrapper();
}

}  // namespace tw
