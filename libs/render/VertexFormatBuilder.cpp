// The script's vertex-format builder, and the deletion of formats the render core may be using.
#include <string>

#include "render/Batch.h"
#include "render/DefaultProgram.h"
#include "render/DrawState.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/VertexFormat.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

VertexFormat* gBuilding = nullptr;
uint32_t gNextBit = 0;  // 0 once 32 elements are in (the shift ran out)

}  // namespace

void VertexFormatBegin() {
    auto* f = new VertexFormat();
    f->id = NextVertexFormatId();
    RegisterVertexFormat(f);
    gBuilding = f;
    gNextBit = 1;
}

void VertexFormatAdd(const char* builtin, int32_t type, uint32_t usage) {
    if (!gBuilding) RaiseError((std::string(builtin) + "(): haven't started a new format.").c_str());
    if (gNextBit == 0) RaiseError((std::string(builtin) + "(): Too many elements").c_str());
    gBuilding->AddElement(type, usage, gNextBit);
    gNextBit <<= 1;
}

void VertexFormatAddCustom(int32_t type, int32_t usage) {
    if (type < 1 || type > 6) RaiseError("vertex_format_add_custom(): illegal types");
    if (usage < 1 || usage > 14) RaiseError("vertex_format_add_custom(): illegal usage");
    // The fixed adds' checks: an element needs a format, and a bit of its own to complete vertices.
    VertexFormatAdd("vertex_format_add_custom", type,
                    usage == int32_t(kVertexUsageBlendWeight) || usage == int32_t(kVertexUsageBlendIndices)
                        ? kVertexUsageTexcoord
                        : uint32_t(usage));
}

int32_t VertexFormatEnd() {
    if (!gBuilding) RaiseError("vertex_format_end(): Can't end format, you haven't started one yet.");
    const int32_t id = static_cast<int32_t>(gBuilding->id);
    gBuilding = nullptr;
    gNextBit = 0;
    return id;
}

void VertexFormatDelete(int32_t id) {
    VertexFormat* f = FindVertexFormat(static_cast<uint32_t>(id));
    if (!f) return;
    UnregisterVertexFormat(f->id);
    if (f == gBuilding) {
        gBuilding = nullptr;
        gNextBit = 0;
    }
    // The render core draws with its default format for the life of the process.
    if (f == GetDefaultVertexFormat()) return;
    // Pending vertices in this format are drawn now, and no state keeps its address: a later
    // format may be given the same memory.
    RenderState& state = *GetRenderState();
    if (state.vertexFormat == f) {
        if (GetPendingBatch()->vertexCount != 0) FlushBatch(false);
        SetVertexFormat(GetDefaultVertexFormat());
    }
    AppliedState& applied = *GetAppliedState();
    if (applied.state.vertexFormat == f) applied.state.vertexFormat = nullptr;
    delete f;
}

void ResetVertexFormatBuilder() {
    gBuilding = nullptr;
    gNextBit = 0;
}

}  // namespace tw
