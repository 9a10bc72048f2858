// The buffer built-ins that copy vertex data out of vertex buffers into binary buffers, byte for
// byte: binary buffers hold vertices in the same layout as vertex buffers. Only whole vertices
// that lie inside the vertex buffer's data are copied, whatever its count says.
#include <algorithm>
#include <cstdint>

#include "base/buffer/IBuffer.h"
#include "data/BufferTable.h"
#include "render/VertexBuilder.h"
#include "render/VertexFormat.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

constexpr BuiltinOptions kCopyGlobal{.attributes = 0};

// The messages of one built-in, in the order its checks run.
struct CopyMessages {
    // Raised when the script value stands for no vertex buffer.
    const char* missing;
    const char* frozen;
    // Covers two cases: a buffer with no vertices, and one that has not been given a vertex
    // format.
    const char* empty;
    const char* alignment;  // null: takes no alignment
    const char* verts;      // null: copies every vertex
    const char* start;
    const char* format;
};

// The null verts and start messages switch off those two checks in CheckRun, and the null verts
// also makes the run cover the whole buffer.
constexpr CopyMessages kCreate{
    "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.",
    "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.",
    "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.",
    "buffer_create_from_vertex_buffer: Illegal alignment size",
    nullptr,
    nullptr,
    "buffer_create_from_vertex_buffer: vertex format is invalid.",
};
constexpr CopyMessages kCreateExt{
    "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist.",
    "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer.",
    "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer.",
    "buffer_create_from_vertex_buffer_ext: Illegal alignment size",
    "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.",
    "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.",
    "buffer_create_from_vertex_buffer_ext: vertex format is invalid.",
};
// Alignment is null because the destination already exists, so CheckRun ignores the alignment it
// is passed.
constexpr CopyMessages kCopy{
    "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index",
    "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.",
    "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.",
    nullptr,
    "buffer_copy_from_vertex_buffer: Specified number of verts invalid.",
    "buffer_copy_from_vertex_buffer: Specified start vertex out of range.",
    "buffer_copy_from_vertex_buffer: vertex format is invalid.",
};

// A run of vertices checked for copying: its bytes are data[offset, offset + length) of a source
// of sourceLength bytes.
struct VertexRun {
    // Borrowed from the vertex buffer, not a copy, so a run has to be used before that buffer's
    // data changes or goes away.
    const uint8_t* data;
    // Counts whole vertices only; a partial vertex at the end of the data is left out.
    int32_t sourceLength;
    int32_t offset;
    int32_t length;
};

// Turns a vertex buffer value and a vertex range into a byte range, or raises the first message
// whose check fails. The checks run in the order of the fields in CopyMessages, so reordering them
// changes which error a script sees. The code relies on RaiseError not returning: b and f are
// dereferenced right after their null checks.
VertexRun CheckRun(const CopyMessages& m, const twval& vb, int32_t alignment, int32_t start, int32_t verts) {
    const Buffer_Vertex* b = VertexBufferOfValue(vb);
    if (!b) RaiseError(m.missing);
    if (b->frozen) RaiseError(m.frozen);
    if (b->vertexCount <= 0 || b->format == kNoVertexFormat) RaiseError(m.empty);
    if (m.alignment && (alignment < 1 || alignment > 1024)) RaiseError(m.alignment);
    if (m.verts && verts < 1) RaiseError(m.verts);
    if (m.start && (start < 0 || start >= b->vertexCount)) RaiseError(m.start);
    const VertexFormat* f = FindVertexFormat(b->format);
    if (!f) RaiseError(m.format);
    // A negative stride counts as 0, which makes every byte figure of the run 0.
    const int64_t stride = std::max(f->stride, 0);
    const int64_t whole = b->WholeVertices(f->stride);
    // The request is cut first by the vertex count, then by the vertices the data really holds.
    // With 10 vertices, start 7 and verts 5, n is 3; if the data holds 9 whole vertices, n drops
    // to 2. At a stride of 20 that gives offset 140, length 40 and sourceLength 180. A start
    // beyond the whole vertices would make n negative, so it is raised to 0.
    int64_t n = m.verts ? std::min<int64_t>(verts, int64_t(b->vertexCount) - start) : whole;
    n = std::max<int64_t>(0, std::min<int64_t>(n, whole - start));
    return VertexRun{b->data, static_cast<int32_t>(whole * stride), static_cast<int32_t>(start * stride),
                     static_cast<int32_t>(n * stride)};
}

// Makes a buffer exactly as long as the run and fills it from byte 0. The run is checked before
// this is called, so a bad vertex buffer or range takes no slot.
int32_t NewBufferHolding(const VertexRun& run, int32_t type, int32_t alignment, const char* failed) {
    const int32_t index = CreateBuffer(run.length, type, alignment);
    IBuffer* out = GetBuffer(index);
    if (!out) RaiseError(failed);
    // An empty run still yields a buffer, of size 0. Its offset may lie past sourceLength, so the
    // copy is skipped.
    if (run.length > 0) CopyIntoBuffer(out, run.data, run.sourceLength, run.offset, run.length, 0, false, false, false);
    return index;
}

// The start and verts of 0 are placeholders: start 0 is where a full copy begins, and verts is not
// read for kCreate.
int32_t Impl_buffer_create_from_vertex_buffer(twval vb, int32_t type, int32_t alignment) {
    return NewBufferHolding(CheckRun(kCreate, vb, alignment, 0, 0), type, alignment,
                            "buffer_create_from_vertex_buffer: Error occurred created buffer");
}

int32_t Impl_buffer_create_from_vertex_buffer_ext(twval vb, int32_t type, int32_t alignment, int32_t start,
                                                  int32_t verts) {
    return NewBufferHolding(CheckRun(kCreateExt, vb, alignment, start, verts), type, alignment,
                            "buffer_create_from_vertex_buffer_ext: Error occurred created buffer");
}

void Impl_buffer_copy_from_vertex_buffer(twval vb, int32_t start, int32_t verts, int32_t destIndex,
                                         int32_t destOffset) {
    // Runs before the destination lookup, so when both arguments are bad the vertex buffer's error
    // is the one raised.
    const VertexRun run = CheckRun(kCopy, vb, 1, start, verts);
    IBuffer* destination = GetBuffer(destIndex);
    if (!destination) RaiseErrorF("Illegal Buffer Index %d", destIndex);
    // Comes after the index check, so a bad index raises even when there is nothing to copy.
    if (run.length <= 0) return;
    // The first flag is set for a grow buffer and for any buffer of size 0, the second for a wrap
    // buffer. NewBufferHolding passes false for both, since its buffer is sized to fit the run.
    CopyIntoBuffer(destination, run.data, run.sourceLength, run.offset, run.length, destOffset,
                   destination->type == kBufferGrow || destination->size == 0, destination->type == kBufferWrap,
                   false);
}

}  // namespace

void DefineBufferVertexCopyBuiltins() {
    DefineBuiltin<Impl_buffer_create_from_vertex_buffer, "buffer_create_from_vertex_buffer", "vertex_buffer",
                  "buffFormat", "alignment">(kCopyGlobal);
    DefineBuiltin<Impl_buffer_create_from_vertex_buffer_ext, "buffer_create_from_vertex_buffer_ext", "vertex_buffer",
                  "buffFormat", "alignment", "startvertex", "numverts">(kCopyGlobal);
    DefineBuiltin<Impl_buffer_copy_from_vertex_buffer, "buffer_copy_from_vertex_buffer", "vertex_buffer",
                  "startvertex", "numverts", "destindex", "destoffset">(kCopyGlobal);
}

}  // namespace tw
