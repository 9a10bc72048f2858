// What the vertex_ built-ins do to vertex buffers, with their checks and messages. A vertex
// buffer argument is the script value as given: a value that is no handle raises the TypeError
// "type error"; a handle whose buffer was deleted is refused by the builders and ignored by the
// queries, copies and submits.
#pragma once

#include <cstdint>
#include <optional>

#include "twvm/Value.h"

namespace tw {

struct VertexFormat;

void VertexBegin(const twval& vb, int32_t format);
// The address of the next element of the vertex being built (making room when a vertex begins).
uint8_t* VertexElementSlot(const twval& vb, uint32_t usage, int32_t type);
uint8_t* VertexCustomSlot(const twval& vb, int32_t type);
void VertexEnd(const twval& vb);
// 0, or -1 when the buffer has no data block.
int32_t VertexFreeze(const twval& vb);
// Capacity in bytes and vertex count; 0 for a deleted buffer.
int32_t VertexBufferCapacity(const twval& vb);
int32_t VertexBufferVertexCount(const twval& vb);
void VertexBufferDelete(const twval& vb);

// A new built buffer holding `length` bytes in `format` (at least 256 bytes of room).
int32_t CreateVertexBufferFromBytes(const uint8_t* bytes, int32_t length, const VertexFormat& format);
// A new built buffer of vertNum vertices copied from `source` (of `sourceSize` bytes) at
// sourceOffset: the source runs round its end when it wraps, otherwise the copy stops there.
int32_t CreateVertexBufferFromRange(const uint8_t* source, int32_t sourceSize, bool sourceWraps,
                                    int32_t sourceOffset, int32_t vertNum, const VertexFormat& format);
// vertex_update_buffer_from_buffer once its binary buffer is found: `length` bytes of data
// available from `source`, sourceOffset checked already.
void VertexUpdateFromBytes(const twval& vb, int32_t destOffset, const uint8_t* source, int32_t length,
                           int32_t sourceOffset, std::optional<int32_t> sourceSize);
void VertexUpdateFromVertex(const twval& destination, int32_t destVert, const twval& source,
                            std::optional<int32_t> srcVert, std::optional<int32_t> srcVertNum);

// Draws `number` vertices (all when negative) from `offset` as one primitive with the texture
// value (an id, -1 for white, or a texture page entry).
void VertexSubmit(const twval& vb, int32_t primitive, const twval& texture, int32_t offset, int32_t number);

}  // namespace tw
