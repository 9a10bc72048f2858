// The vertices a drawing call writes into the pending batch, read back from staging memory.
#pragma once

#include <cstring>
#include <vector>

#include "render/Batch.h"
#include "render/GpuBuffers.h"

namespace twtest {

struct DumpedVertex {
    float x, y, z, u, v;
    uint32_t colour;
};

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
