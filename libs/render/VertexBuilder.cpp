/*
 * Keeps the vertex buffers in one list and builds their vertices in place. A script value resolves
 * to a handle, the handle's id is looked up in the list, and the buffer found hands out addresses
 * inside its block for the caller to fill. Room is made as a vertex begins, and the building
 * format is looked up again by id for each element, since it may be gone by then. Elements can be
 * taken in any order, and taking the last one moves on to the next vertex.
 */
#include "render/VertexBuilder.h"

#include <algorithm>

#include "base/MemoryManager.h"
#include "render/VertexBuffer.h"
#include "render/VertexFormat.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"

namespace tw {

namespace {

std::vector<Buffer_Vertex*> gBuffers;
int32_t gNextBufferId = 0;

}  // namespace

Buffer_Vertex::Buffer_Vertex(int32_t bufferId, uint32_t bytes) : id(bufferId), capacity(bytes) {
    data = static_cast<uint8_t*>(TW_ALLOC(bytes, true));
}

Buffer_Vertex::~Buffer_Vertex() {
    TW_FREE(data);
    delete gpuBuffer;
}

void Buffer_Vertex::GrowTo(uint64_t bytes) {
    if (bytes <= capacity) return;
    data = static_cast<uint8_t*>(TW_REALLOC(data, capacity, static_cast<size_t>(bytes)));
    capacity = static_cast<uint32_t>(bytes);
}

void Buffer_Vertex::EnsureVertexRoom() {
    const VertexFormat* f = FindVertexFormat(buildingFormat);
    if (!f) return;
    const uint64_t stride = static_cast<uint64_t>(f->stride);
    if (uint64_t(capacity) >= uint64_t(writeOffset) + stride) return;
    // Growing by half keeps reallocations few over many vertices, and the added stride lets an
    // empty block take its first one. With capacity 100, writeOffset 100 and stride 20 the new
    // size is 100 + 50 + 20 = 170; from capacity 0 it is 20. The sum is 64-bit, so it cannot wrap
    // before the limit is tested.
    const uint64_t grown = uint64_t(capacity) + capacity / 2 + stride;
    if (grown > kMaxVertexBufferBytes) {
        // Still room for this vertex: take what is left up to the limit.
        if (uint64_t(writeOffset) + stride > kMaxVertexBufferBytes)
            RaiseError("VERTEX BUILDER: vertex buffer is full");
        GrowTo(kMaxVertexBufferBytes);
        return;
    }
    GrowTo(grown);
}

uint8_t* Buffer_Vertex::TakeElement(int32_t type, uint32_t usage, bool matchUsage) {
    const VertexFormat* f = FindVertexFormat(buildingFormat);
    if (!f) RaiseError("VERTEX BUILDER: vertex format invalid\n\n");
    bool written = false;
    for (int32_t i = 0; i < f->elementCount; ++i) {
        const VertexElement& e = f->elements[i];
        if (e.type != type || (matchUsage && e.usage != usage)) continue;
        // Skipping a written match lets two elements of the same type be filled in format order by
        // two calls.
        if (writtenMask & e.bit) {
            written = true;
            continue;
        }
        // The room was made when the vertex began; a vertex begun in a block that has since
        // changed size still lands inside it.
        GrowTo(uint64_t(writeOffset) + uint64_t(f->stride));
        // Worked out after GrowTo, which may move the block; the address holds only until the
        // block next grows.
        uint8_t* at = data + writeOffset + e.offset;
        writtenMask |= e.bit;
        // The vertex is counted before the caller has stored its last element, so the caller must
        // fill the address before the buffer is read.
        if (writtenMask == f->elementMask) {
            writtenMask = 0;
            writeOffset += static_cast<uint32_t>(f->stride);
            vertexCount += 1;
        }
        return at;
    }
    if (written) RaiseError("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    RaiseError("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
}

uint8_t* Buffer_Vertex::NextElement(uint32_t usage, int32_t type) { return TakeElement(type, usage, true); }

uint8_t* Buffer_Vertex::NextCustomElement(int32_t type) { return TakeElement(type, 0, false); }

int32_t Buffer_Vertex::WholeVertices(int32_t stride) const {
    if (stride <= 0 || vertexCount <= 0) return 0;
    // Frozen data is measured by the GPU buffer. A count of 10 with stride 24 over 100 bytes gives
    // min(10, 4) = 4.
    const uint64_t held = frozen ? gpuBytes : capacity;
    return static_cast<int32_t>(std::min<uint64_t>(uint64_t(vertexCount), held / uint64_t(stride)));
}

std::vector<Buffer_Vertex*>& VertexBufferList() { return gBuffers; }

int32_t CreateVertexBuffer(uint32_t capacity) {
    const int32_t id = gNextBufferId++;
    gBuffers.push_back(new Buffer_Vertex(id, capacity));
    return id;
}

Buffer_Vertex* FindVertexBuffer(int32_t id) {
    for (Buffer_Vertex* b : gBuffers)
        if (b->id == id) return b;
    return nullptr;
}

bool DeleteVertexBuffer(int32_t id) {
    auto it = std::find_if(gBuffers.begin(), gBuffers.end(), [id](const Buffer_Vertex* b) { return b->id == id; });
    if (it == gBuffers.end()) return true;
    delete *it;
    gBuffers.erase(it);
    return true;
}

void DeleteAllVertexBuffers() {
    for (Buffer_Vertex* b : gBuffers) delete b;
    gBuffers.clear();
}

TWVertexBufferHandle* TWVertexBufferHandle::ConstructNew(uint32_t capacity) {
    return new TWVertexBufferHandle(CreateVertexBuffer(capacity));
}

TWVertexBufferHandle* TWVertexBufferHandle::ConstructForId(int32_t bufferId) {
    return new TWVertexBufferHandle(bufferId);
}

TWVertexBufferHandle::~TWVertexBufferHandle() { id = -1; }

TWVertexBufferHandle* ToVertexBufferHandle(const twval& value) {
    TaggedBase* native = nullptr;
    // A wrapper object carries the handle in its native slot, while a leaf value is the handle
    // itself; one type test below covers both.
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    if (!native || !TypeIdIsA(native->typeId, TWVertexBufferHandle::StaticTypeId()))
        RaiseScriptError(kTypeError, "type error");
    return static_cast<TWVertexBufferHandle*>(native);
}

Buffer_Vertex* VertexBufferOfValue(const twval& value) { return FindVertexBuffer(ToVertexBufferHandle(value)->id); }

}  // namespace tw
