// The vertex builder: vertex buffers that scripts fill element by element in a vertex format of
// their own, copy to and from binary buffers, freeze into GPU buffers and draw.
//
// A vertex buffer is a block of bytes holding whole vertices back to back (vertex k at k x stride),
// the vertex being written after them, and the two format ids that say how to read it. Scripts
// hold a TWVertexBufferHandle naming the buffer by id; the buffer lives in the list until
// DeleteVertexBuffer, whatever becomes of its handles. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class IVertexBuffer;
struct VertexFormat;

// Format id meaning "none" (not building, or never ended).
constexpr uint32_t kNoVertexFormat = 0xFFFFFFFFu;
// A vertex buffer's byte block never grows past this.
constexpr uint64_t kMaxVertexBufferBytes = 0x7FFFFFFF;
// The size vertex_create_buffer starts with.
constexpr uint32_t kDefaultVertexBufferSize = 0x8000;

class Buffer_Vertex {
public:
    Buffer_Vertex(int32_t id, uint32_t capacity);
    ~Buffer_Vertex();
    Buffer_Vertex(const Buffer_Vertex&) = delete;
    Buffer_Vertex& operator=(const Buffer_Vertex&) = delete;

    // Makes room for one more vertex of the building format (nothing when the format is gone):
    // a full block grows by half its size plus one vertex, the new part zeroed.
    void EnsureVertexRoom();
    // Where the next element of the vertex being built goes: the first element of the building
    // format with that usage and type (NextCustomElement: that type, any usage) not yet written
    // in this vertex. Completes the vertex when it was the last. Raises the builder's errors.
    uint8_t* NextElement(uint32_t usage, int32_t type);
    uint8_t* NextCustomElement(int32_t type);
    // Sets the block to exactly `bytes` when it is smaller (the new part zeroed).
    void GrowTo(uint64_t bytes);
    // Vertices of `stride` bytes that lie whole inside the data (the count is only a claim: the
    // format may have changed under it).
    int32_t WholeVertices(int32_t stride) const;

    int32_t id;
    uint8_t* data = nullptr;
    uint32_t capacity = 0;     // bytes in the block
    uint32_t writeOffset = 0;  // start of the vertex being built: the bytes of whole vertices
    uint32_t writtenMask = 0;  // element bits written in the vertex being built
    int32_t vertexCount = 0;
    bool frozen = false;
    uint32_t buildingFormat = kNoVertexFormat;  // from vertex_begin until vertex_end
    uint32_t format = kNoVertexFormat;          // the format of the finished data
    IVertexBuffer* gpuBuffer = nullptr;         // once frozen
    uint64_t gpuBytes = 0;                      // what the GPU buffer holds

private:
    uint8_t* TakeElement(int32_t type, uint32_t usage, bool matchUsage);
};

// Every vertex buffer, in creation order.
std::vector<Buffer_Vertex*>& VertexBufferList();
// A new empty buffer of that capacity with the next id (ids are never reused); returns the id.
int32_t CreateVertexBuffer(uint32_t capacity);
Buffer_Vertex* FindVertexBuffer(int32_t id);
// Frees the buffer, its data and its GPU buffer. True whether or not the id named one.
bool DeleteVertexBuffer(int32_t id);
// Deletes every buffer (process exit, tests); ids keep counting.
void DeleteAllVertexBuffers();

// The script's name for a vertex buffer. Collecting it does not free the buffer.
class TWVertexBufferHandle : public TaggedInherit<TWVertexBufferHandle, TWInstance> {
public:
    static constexpr const char* kTypeName = "[[VertexBufferHandle]]";

    // A handle for a new buffer of that capacity.
    static TWVertexBufferHandle* ConstructNew(uint32_t capacity);
    // A handle for a buffer that exists.
    static TWVertexBufferHandle* ConstructForId(int32_t id);
    ~TWVertexBufferHandle() override;

    void TraceChildren() override {}
    int32_t ScriptId() const override { return id; }

    int32_t id = -1;

private:
    explicit TWVertexBufferHandle(int32_t bufferId) : id(bufferId) {}
};

// The handle a script value stands for (the handle's wrapper object or the handle itself); raises
// the TypeError "type error" for anything else.
TWVertexBufferHandle* ToVertexBufferHandle(const twval& value);
// The buffer of that value's handle, or null when it has been deleted.
Buffer_Vertex* VertexBufferOfValue(const twval& value);

}  // namespace tw
