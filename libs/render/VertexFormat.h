// Vertex formats: the element layout of a vertex, shared by the script vertex builder and the
// renderer, and the process-wide table of formats by id.
#pragma once

#include <cstdint>

#include "base/Hash.h"

namespace tw {

// Element types (the script's vertex_type_* constants).
constexpr int32_t kVertexTypeFloat1 = 1;
constexpr int32_t kVertexTypeFloat2 = 2;
constexpr int32_t kVertexTypeFloat3 = 3;
constexpr int32_t kVertexTypeFloat4 = 4;
constexpr int32_t kVertexTypeColour = 5;
constexpr int32_t kVertexTypeUByte4 = 6;

// Element usages (the script's vertex_usage_* constants).
constexpr uint32_t kVertexUsagePosition = 1;
constexpr uint32_t kVertexUsageColour = 2;
constexpr uint32_t kVertexUsageNormal = 3;
constexpr uint32_t kVertexUsageTexcoord = 4;
constexpr uint32_t kVertexUsageBlendWeight = 5;
constexpr uint32_t kVertexUsageBlendIndices = 6;
constexpr uint32_t kVertexUsagePSize = 7;
constexpr uint32_t kVertexUsageTangent = 8;
constexpr uint32_t kVertexUsageBinormal = 9;
constexpr uint32_t kVertexUsageFog = 12;
constexpr uint32_t kVertexUsageDepth = 13;
constexpr uint32_t kVertexUsageSample = 14;

// Bytes, 32-bit words and alignment of an element type; 0 for a type outside 1..6.
int32_t VertexTypeSize(int32_t type);
int32_t VertexTypeWords(int32_t type);
int32_t VertexTypeAlignment(int32_t type);

struct VertexElement {
    int32_t offset;      // bytes from the start of the vertex
    int32_t type;        // kVertexType*
    uint32_t usage;      // kVertexUsage*
    uint32_t bit;        // the element's own bit in the format's element mask
    int32_t usageIndex;  // which element of its usage (usages 1..4 only; 0 otherwise)
};

struct VertexFormat {
    uint32_t id = 0;
    int32_t elementCount = 0;
    VertexElement* elements = nullptr;  // memory manager
    uint32_t elementMask = 0;
    int32_t stride = 0;
    uint32_t usageMask = 0;  // bit u for every usage u present
    int32_t positionCount = 0;
    int32_t normalCount = 0;
    int32_t colourCount = 0;
    int32_t texcoordCount = 0;

    VertexFormat() = default;
    ~VertexFormat();
    VertexFormat(const VertexFormat&) = delete;
    VertexFormat& operator=(const VertexFormat&) = delete;

    // Appends an element right after the previous ones (no padding).
    void AddElement(int32_t type, uint32_t usage, uint32_t bit);
    // Same element count and, per element, the same offset, type, usage and bit.
    bool Equals(const VertexFormat& other) const;
    // The first element of that usage and usage index, or null.
    const VertexElement* FindElement(uint32_t usage, int32_t usageIndex) const;
};

// The next id of the process-wide format counter (advances it).
uint32_t NextVertexFormatId();

// id -> VertexFormat*. Formats are owned by whoever adds them.
IdHashMap& GetVertexFormatTable();
void RegisterVertexFormat(VertexFormat* format);
VertexFormat* FindVertexFormat(uint32_t id);
void UnregisterVertexFormat(uint32_t id);

// The script's format builder: one format under construction at a time, entered in the table
// when it begins. Elements get the bits 1, 2, 4, ... in order, so a format has at most 32.
void VertexFormatBegin();
// A fixed add (`builtin` names it in the messages): raises when no format is under construction
// or it has 32 elements already.
void VertexFormatAdd(const char* builtin, int32_t type, uint32_t usage);
// Any type 1..6 and usage 1..14; blend weights and indices are stored as texture coordinates.
void VertexFormatAddCustom(int32_t type, int32_t usage);
// The finished format's id.
int32_t VertexFormatEnd();
// Frees a format and drops it from the table; the render core stops using it first. The render
// core's own default format only leaves the table.
void VertexFormatDelete(int32_t id);
// Forgets the format under construction (tests).
void ResetVertexFormatBuilder();

}  // namespace tw
