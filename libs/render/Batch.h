// The pending batch: drawers reserve vertices of one primitive type, format and texture and write
// them straight into mapped staging memory. A request that is compatible with the pending batch
// (and finds nothing the GPU would see changed) joins it; otherwise the batch is drawn first.
#pragma once

#include <cstdint>
#include <cstring>

namespace tw {

struct VertexFormat;
struct StagingBuffer;

struct PendingBatch {
    uint64_t vertexCount = 0;  // 0: no batch
    uint64_t indexCount = 0;   // 16-bit indices reserved (fans only)
    uint8_t indexed = 0;       // built from triangle fans, drawn with indices
    int32_t texture = -1;      // GPU texture id, -1 none
    StagingBuffer* vertexStaging = nullptr;
    StagingBuffer* indexStaging = nullptr;
    StagingBuffer* uniformStaging = nullptr;
};

PendingBatch* GetPendingBatch();

constexpr uint32_t kDefaultVertexStride = 24;

// Writes one vertex of the default format (x, y, z, u, v as floats, then the colour) field by field:
// a whole-vertex copy from a temporary makes the compiler pair a float with the colour through the
// stack, and that load waits for two narrower stores it cannot forward.
inline void StoreDefaultVertex(void* out, float x, float y, float z, float u, float v, uint32_t colour) {
    auto* p = static_cast<uint8_t*>(out);
    std::memcpy(p, &x, 4);
    std::memcpy(p + 4, &y, 4);
    std::memcpy(p + 8, &z, 4);
    std::memcpy(p + 12, &u, 4);
    std::memcpy(p + 16, &v, 4);
    std::memcpy(p + 20, &colour, 4);
}

// Pointer to count × stride bytes of vertex memory, valid until the next submission (which any later
// renderer call may make). Null only when a single request cannot be served at all.
void* AllocVerticesFormat(int32_t type, VertexFormat* format, int32_t texture, uint32_t count);
void* AllocVertices(int32_t type, int32_t texture, uint32_t count);
// A fan stored as an indexed triangle list.
void* AllocFanVertices(VertexFormat* format, int32_t texture, uint32_t count);
bool CanAppendToBatch(int32_t type, const VertexFormat* format, int32_t texture, bool indexed);
// Gives back the last count reserved vertices; returns count × stride.
uint64_t ReturnUnusedVertices(uint32_t count);

struct QuadPoint {
    float x, y;
};

// One quad as six vertices of the default format at the draw depth: P1 P2 P3, P3 P4 P1 (c3 goes
// with P4, c4 with P3).
void EmitQuadVertices(int32_t texture, QuadPoint p1, QuadPoint p2, QuadPoint p3, QuadPoint p4, float u0, float v0,
                      float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);
void DrawTexturedQuad(int32_t texture, float x1, float y1, float x2, float y2, float u0, float v0, float u1, float v1,
                      uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);

// Draw depth (z of 2D vertices, kept within -16000..16000) and the corner-id flag read by the quad
// emitter.
float GetDrawDepth();
float SetDrawDepth(float z);
// Any value, unclamped: gpu_set_depth stores what the script gives.
void StoreDrawDepth(float z);
bool GetCornerIdFlag();
void SetCornerIdFlag(bool on);
// Writes the corner index into bit 0 of red and bit 0 of blue of each colour.
void MarkCornerIds(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3);
constexpr uint32_t GetMaxBatchVertices() { return 65536; }

}  // namespace tw
