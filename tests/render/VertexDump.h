// The vertices a drawing call writes into the pending batch, read back from staging memory.
#pragma once

#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "render/Batch.h"
#include "render/GpuBuffers.h"

namespace twtest {

struct DumpedVertex {
    float x, y, z, u, v;
    uint32_t colour;
};

inline bool operator==(const DumpedVertex& a, const DumpedVertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.u == b.u && a.v == b.v && a.colour == b.colour;
}

// How a failed comparison prints a vertex: every float exactly.
inline void PrintTo(const DumpedVertex& v, std::ostream* os) {
    char text[160];
    std::snprintf(text, sizeof text, "(%.9g, %.9g, z %.9g, uv %.9g %.9g, %08X)", v.x, v.y, v.z, v.u, v.v,
                  v.colour);
    *os << text;
}

template <class F>
std::vector<DumpedVertex> DumpVertices(F&& draw) {
    const tw::StagingBuffer* before = tw::GetPendingBatch()->vertexStaging;
    uint64_t from = before ? before->cursor : 0;
    draw();
    const tw::StagingBuffer* s = tw::GetPendingBatch()->vertexStaging;
    if (!s) return {};
    if (s != before) from = 0;
    std::vector<DumpedVertex> out((s->cursor - from) / sizeof(DumpedVertex));
    if (!out.empty()) std::memcpy(out.data(), s->writePointer + from, out.size() * sizeof(DumpedVertex));
    return out;
}

}  // namespace twtest
