/*
 * Carries a vertex buffer through its life: VertexBegin resets it, the element slots fill it
 * vertex by vertex, VertexEnd fixes its format, VertexFreeze can move its bytes to the GPU, and
 * VertexSubmit draws it. Buffers can also be made or patched from raw bytes without the builder.
 * In the shared state, buildingFormat marks a build in progress, format the finished layout, and
 * writeOffset and vertexCount the data held; the entry points check these to decide which calls
 * they accept. Misuse ends in RaiseError, which the code relies on not to return.
 */
#include "render/VertexBufferOps.h"

#include <algorithm>
#include <cstring>

#include "base/MemoryManager.h"
#include "base/buffer/IBuffer.h"
#include "images/TexturePageEntry.h"
#include "render/Batch.h"
#include "render/PageEntryRegistry.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/TextureTable.h"
#include "render/VertexBuffer.h"
#include "render/VertexBuilder.h"
#include "render/VertexFormat.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

// The buffer an element writer writes into: it must exist, be unfrozen and be building.
Buffer_Vertex& Building(const twval& vb) {
    Buffer_Vertex* b = VertexBufferOfValue(vb);
    if (!b || b->frozen) RaiseError("VERTEX BUILDER: Illegal vertex buffer specified.");
    if (b->buildingFormat == kNoVertexFormat) RaiseError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    // An empty mask means a new vertex is starting, so room is ensured once per vertex and not for
    // each element.
    if (b->writtenMask == 0) b->EnsureVertexRoom();
    return *b;
}

// Whether a byte offset into vertex data falls on a 4-byte word of an element of the format.
bool OnElementWord(const VertexFormat& f, int64_t offset) {
    if (f.stride <= 0) return false;
    const int64_t at = offset % f.stride;
    for (int32_t i = 0; i < f.elementCount; ++i) {
        const VertexElement& e = f.elements[i];
        if (at >= e.offset && at < e.offset + VertexTypeSize(e.type)) return (at - e.offset) % 4 == 0;
    }
    return false;
}

// After bytes up to `end` were replaced: any vertex being written is abandoned, and the data
// holds at least what ends there.
void AfterUpdate(Buffer_Vertex& b, uint64_t end, int32_t stride) {
    b.writtenMask = 0;
    b.buildingFormat = kNoVertexFormat;
    // Both values only grow, so patching the middle of a buffer does not cut off what follows.
    // With a stride of 20, an end of 50 guarantees 50 / 20 = 2 vertices; the partial third is not
    // counted.
    b.writeOffset = std::max<uint32_t>(b.writeOffset, static_cast<uint32_t>(end));
    if (stride > 0) b.vertexCount = std::max<int32_t>(b.vertexCount, static_cast<int32_t>(end / uint64_t(stride)));
}

}  // namespace

// Restarting discards the earlier contents by resetting the counters. The format field keeps its
// previous value until VertexEnd replaces it.
void VertexBegin(const twval& vb, int32_t format) {
    Buffer_Vertex* b = VertexBufferOfValue(vb);
    if (!b || b->frozen) RaiseError("vertex_begin: Illegal vertex buffer specified.");
    // An id that names no format is kept: the first element written then reports it.
    b->buildingFormat = static_cast<uint32_t>(format);
    b->writtenMask = 0;
    b->writeOffset = 0;
    b->vertexCount = 0;
}

// Returns the place where the caller writes the element's value; the buffer's own NextElement does
// the bookkeeping.
uint8_t* VertexElementSlot(const twval& vb, uint32_t usage, int32_t type) {
    return Building(vb).NextElement(usage, type);
}

uint8_t* VertexCustomSlot(const twval& vb, int32_t type) { return Building(vb).NextCustomElement(type); }

void VertexEnd(const twval& vb) {
    Buffer_Vertex* b = VertexBufferOfValue(vb);
    if (!b || b->frozen) RaiseError("Illegal vertex buffer specified.");
    // A non-zero mask means some elements of the current vertex have been written but not all, and
    // such a vertex must not become part of the finished data.
    if (b->writtenMask != 0) RaiseError("Must finish writing vertex before end.");
    b->format = b->buildingFormat;
    b->buildingFormat = kNoVertexFormat;
}

// Returns 0 once frozen, or -1 with the buffer unchanged when it has no data block. Freezing is
// one way here: the writers and updaters in this code reject a frozen buffer.
int32_t VertexFreeze(const twval& vb) {
    Buffer_Vertex* b = VertexBufferOfValue(vb);
    if (!b || b->frozen) RaiseError("vertex_freeze: Illegal vertex buffer specified.");
    if (b->buildingFormat != kNoVertexFormat) RaiseError("vertex_freeze: Must end the vertex builder first.");
    if (!b->data) return -1;
    // Only the bytes written are uploaded, not the whole capacity. With 30 bytes written the GPU
    // buffer holds 32, while gpuBytes stays 30, so the padding is not taken for vertex data.
    b->gpuBuffer = IVertexBuffer::Create(b->data, b->writeOffset);
    b->gpuBytes = b->writeOffset;
    // The CPU block can go now because the upload has already copied it; later draws use
    // gpuBuffer.
    TW_FREE(b->data);
    b->data = nullptr;
    b->frozen = true;
    return 0;
}

int32_t VertexBufferCapacity(const twval& vb) {
    const Buffer_Vertex* b = VertexBufferOfValue(vb);
    return b ? static_cast<int32_t>(b->capacity) : 0;
}

int32_t VertexBufferVertexCount(const twval& vb) {
    const Buffer_Vertex* b = VertexBufferOfValue(vb);
    return b ? b->vertexCount : 0;
}

void VertexBufferDelete(const twval& vb) { DeleteVertexBuffer(ToVertexBufferHandle(vb)->id); }

// The result is in the finished state, so it can be submitted without VertexBegin or VertexEnd.
// For 50 bytes at a stride of 20, a capacity of 256 is requested, writeOffset is 50 and
// vertexCount is 2. A negative length counts as 0.
int32_t CreateVertexBufferFromBytes(const uint8_t* bytes, int32_t length, const VertexFormat& format) {
    const int32_t used = std::max(length, 0);
    const int32_t id = CreateVertexBuffer(static_cast<uint32_t>(std::max(used, 256)));
    Buffer_Vertex& b = *FindVertexBuffer(id);
    if (used > 0 && bytes) std::memcpy(b.data, bytes, static_cast<size_t>(used));
    b.writeOffset = static_cast<uint32_t>(used);
    b.vertexCount = format.stride > 0 ? used / format.stride : 0;
    b.format = format.id;
    b.buildingFormat = kNoVertexFormat;
    return id;
}

int32_t CreateVertexBufferFromRange(const uint8_t* source, int32_t sourceSize, bool sourceWraps,
                                    int32_t sourceOffset, int32_t vertNum, const VertexFormat& format) {
    // The product is formed in 64 bits and checked against the limit before it is narrowed, so a
    // huge vertNum raises an error instead of wrapping to a small allocation. Three vertices of
    // stride 20 need 60 bytes.
    const uint64_t length = vertNum > 0 ? uint64_t(vertNum) * uint64_t(std::max(format.stride, 0)) : 0;
    if (length > kMaxVertexBufferBytes)
        RaiseError("vertex_create_buffer_from_buffer_ext: too many vertices for one vertex buffer");
    const int32_t id = CreateVertexBuffer(static_cast<uint32_t>(length));
    Buffer_Vertex& b = *FindVertexBuffer(id);
    if (length > 0 && source && sourceSize > 0)
        CopyIntoMemory(b.data, static_cast<int32_t>(length), source, sourceSize, sourceOffset,
                       static_cast<int32_t>(length), 0, false, sourceWraps);
    b.writeOffset = static_cast<uint32_t>(length);
    b.vertexCount = std::max(vertNum, 0);
    b.format = format.id;
    b.buildingFormat = kNoVertexFormat;
    return id;
}

void VertexUpdateFromBytes(const twval& vb, int32_t destOffset, const uint8_t* source, int32_t length,
                           int32_t sourceOffset, std::optional<int32_t> sourceSize) {
    Buffer_Vertex* b = VertexBufferOfValue(vb);
    if (!b) return;
    if (b->frozen) RaiseError("vertex_update_buffer_from_buffer: cannot update a frozen vertex buffer");
    const VertexFormat* f = FindVertexFormat(b->format);
    if (!f) RaiseError("vertex_update_buffer_from_buffer: unknown vertex buffer format");
    // A missing or negative sourceSize means the full length. The count is then cut to what lies
    // after sourceOffset: length 100, offset 80 and size 40 copy 20 bytes.
    int64_t count = sourceSize && *sourceSize >= 0 ? *sourceSize : length;
    count = std::min<int64_t>(count, int64_t(length) - sourceOffset);
    if (count <= 0) return;
    const int64_t end = int64_t(destOffset) + count;
    if (!OnElementWord(*f, destOffset))
        RaiseError("vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element");
    // The end is tested like the start, so the copy stops on a word of an element and does not
    // split one.
    if (!OnElementWord(*f, end))
        RaiseError("vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element");
    if (uint64_t(end) > kMaxVertexBufferBytes)
        RaiseError("vertex_update_buffer_from_buffer: too many bytes for one vertex buffer");
    b->GrowTo(uint64_t(end));
    // The destination is worked out after GrowTo, so it does not depend on the block staying where
    // it was.
    std::memcpy(b->data + destOffset, source + sourceOffset, static_cast<size_t>(count));
    AfterUpdate(*b, uint64_t(end), f->stride);
}

void VertexUpdateFromVertex(const twval& destination, int32_t destVert, const twval& source,
                            std::optional<int32_t> srcVert, std::optional<int32_t> srcVertNum) {
    if (destVert < 0) RaiseError("vertex_update_buffer_from_vertex: destination vertex must be a positive number");
    Buffer_Vertex* d = VertexBufferOfValue(destination);
    Buffer_Vertex* s = VertexBufferOfValue(source);
    if (!d || !s) return;
    // The memcpy below needs ranges that do not overlap, which two separate buffers provide.
    if (d == s) RaiseError("vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer");
    if (d->frozen) RaiseError("vertex_update_buffer_from_vertex: destination vertex buffer cannot be frozen");
    if (s->frozen) RaiseError("vertex_update_buffer_from_vertex: source vertex buffer cannot be frozen");
    const VertexFormat* f = FindVertexFormat(s->format);
    if (!f) RaiseError("vertex_update_buffer_from_vertex: unknown source vertex buffer format");
    // Layouts are compared rather than ids, so two formats with different ids pass if Equals
    // accepts them. A destination without a known format takes over the source's, even if nothing
    // is copied in the end.
    if (const VertexFormat* g = FindVertexFormat(d->format)) {
        if (!g->Equals(*f))
            RaiseError("vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same "
                       "vertex format");
    } else {
        d->format = s->format;
    }
    const int32_t first = srcVert.value_or(0);
    if (first < 0) RaiseError("vertex_update_buffer_from_vertex: source vertex must be a positive number");
    // What the source holds whole, whatever its count claims.
    int64_t n = srcVertNum && *srcVertNum >= 0 ? *srcVertNum : s->vertexCount;
    // A first vertex beyond the end makes n negative, and the bytes check then returns without
    // copying.
    n = std::min<int64_t>(n, int64_t(s->WholeVertices(f->stride)) - first);
    const int64_t bytes = n * f->stride;
    if (bytes <= 0) return;
    // With destVert 2, a stride of 20 and 3 vertices, the copy covers bytes 40 to 100, and
    // AfterUpdate raises the destination to at least 5 vertices.
    const uint64_t at = uint64_t(destVert) * uint64_t(f->stride);
    const uint64_t end = at + uint64_t(bytes);
    if (end > kMaxVertexBufferBytes)
        RaiseError("vertex_update_buffer_from_vertex: too many vertices for one vertex buffer");
    d->GrowTo(end);
    std::memcpy(d->data + at, s->data + uint64_t(first) * uint64_t(f->stride), static_cast<size_t>(bytes));
    AfterUpdate(*d, end, f->stride);
}

void VertexSubmit(const twval& vb, int32_t primitive, const twval& texture, int32_t offset, int32_t number) {
    Buffer_Vertex* b = VertexBufferOfValue(vb);
    if (!b) return;
    if (b->format == kNoVertexFormat) RaiseError("Must finish vertex buffer with vertex_end() before submitting!");
    // Frozen buffers take primitives only up to triangle strips; a triangle fan must come from an
    // unfrozen buffer.
    if (primitive < kPrimPointList || primitive > (b->frozen ? kPrimTriangleStrip : kPrimTriangleFan))
        RaiseError("Invalid primitive type!");
    if (offset < 0) RaiseErrorF("Offset cannot be a negative number but %d was given!", offset);
    // A negative number asks for everything from the offset on. With 10 vertices, offset 8 and
    // number 5 draw 2; offset 12 leaves -2 and draws nothing.
    int64_t n = number < 0 ? b->vertexCount : number;
    if (int64_t(offset) + n > b->vertexCount) n = int64_t(b->vertexCount) - offset;
    if (n <= 0) return;

    int32_t id = -1;
    if (ValueIsPtr(texture)) {
        const TexturePageEntry* e = ValueToPageEntry(texture);
        // A null page entry leaves the id at -1, which selects the white texture below.
        if (e) id = e->texture;
    } else {
        id = ArgToInt32(texture);
    }
    // GetTexture is called for its effect on the record, which may start a load or borrow the
    // placeholder; the draw itself still goes by id.
    if (id == -1) id = GetWhiteTextureId();
    else GetTexture(id);

    VertexFormat* f = FindVertexFormat(b->format);
    if (!f || f->stride <= 0) return;
    // Only vertices that lie whole in the data are drawn, whatever the count says.
    n = std::min<int64_t>(n, int64_t(b->WholeVertices(f->stride)) - offset);
    if (n <= 0) return;
    if (b->frozen) {
        // A frozen buffer is drawn straight from the GPU, with offset and n counted in vertices;
        // an unfrozen one has its vertices copied on each submit.
        SubmitVertexBuffer(b->gpuBuffer, static_cast<uint32_t>(offset), static_cast<uint32_t>(n), f, primitive, id);
        return;
    }
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(f->stride);
    // The copy is skipped when no room is returned. The vertices are copied out here, so the batch
    // does not refer back to this buffer's block.
    if (void* out = AllocVerticesFormat(primitive, f, id, static_cast<uint32_t>(n)))
        std::memcpy(out, b->data + static_cast<size_t>(offset) * static_cast<size_t>(f->stride), bytes);
}

}  // namespace tw
