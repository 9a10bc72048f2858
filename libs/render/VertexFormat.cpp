/*
 * Lays out vertex formats and keeps them in a table by id. Elements are appended one at a time,
 * each packed straight after the last, and the stride, masks and per-usage counts are brought up
 * to date with each one. A finished format is registered under its id, and other code holds that
 * id and looks it up when needed, getting null once the entry is gone.
 */
#include "render/VertexFormat.h"

#include "base/MemoryManager.h"

namespace tw {

int32_t VertexTypeSize(int32_t type) {
    switch (type) {
        case kVertexTypeFloat1: return 4;
        case kVertexTypeFloat2: return 8;
        case kVertexTypeFloat3: return 12;
        case kVertexTypeFloat4: return 16;
        case kVertexTypeColour:
        case kVertexTypeUByte4: return 4;
        default: return 0;
    }
}

int32_t VertexTypeWords(int32_t type) { return VertexTypeSize(type) / 4; }

int32_t VertexTypeAlignment(int32_t type) { return VertexTypeSize(type) ? 4 : 0; }

VertexFormat::~VertexFormat() { TW_FREE(elements); }

void VertexFormat::AddElement(int32_t type, uint32_t usage, uint32_t bit) {
    // The array may move here, so element pointers taken earlier no longer hold.
    elements = static_cast<VertexElement*>(
        TW_REALLOC(elements, static_cast<size_t>(elementCount) * sizeof(VertexElement),
                   static_cast<size_t>(elementCount + 1) * sizeof(VertexElement)));
    // The offset is the sum of the sizes already there: Float3, colour, Float2 land at 0, 12 and
    // 16, and the stride ends at 16 + 8 = 24.
    int32_t offset = 0;
    for (int32_t i = 0; i < elementCount; ++i) offset += VertexTypeSize(elements[i].type);
    VertexElement& e = elements[elementCount];
    e.offset = offset;
    e.type = type;
    e.usage = usage;
    e.bit = bit;
    // Numbers the elements of one usage, so a second texcoord gets 1. A usage without a counter
    // stays at 0, and FindElement then finds only the first of them.
    e.usageIndex = 0;
    switch (usage) {
        case kVertexUsagePosition: e.usageIndex = positionCount++; break;
        case kVertexUsageColour: e.usageIndex = colourCount++; break;
        case kVertexUsageNormal: e.usageIndex = normalCount++; break;
        case kVertexUsageTexcoord: e.usageIndex = texcoordCount++; break;
        default: break;
    }
    elementCount += 1;
    elementMask |= bit;
    stride = offset + VertexTypeSize(type);
    // Usages are small codes; a shift past the mask's width would be undefined.
    if (usage < 32) usageMask |= 1u << usage;
}

bool VertexFormat::Equals(const VertexFormat& other) const {
    if (elementCount != other.elementCount) return false;
    for (int32_t i = 0; i < elementCount; ++i) {
        const VertexElement& a = elements[i];
        const VertexElement& b = other.elements[i];
        // usageIndex needs no test: it follows from the order of the usages.
        if (a.offset != b.offset || a.type != b.type || a.usage != b.usage || a.bit != b.bit) return false;
    }
    return true;
}

const VertexElement* VertexFormat::FindElement(uint32_t usage, int32_t usageIndex) const {
    for (int32_t i = 0; i < elementCount; ++i)
        if (elements[i].usage == usage && elements[i].usageIndex == usageIndex) return &elements[i];
    return nullptr;
}

namespace {
uint32_t gNextFormatId = 0;
}  // namespace

uint32_t NextVertexFormatId() { return gNextFormatId++; }

IdHashMap& GetVertexFormatTable() {
    // Never destroyed: a process that ends early (an unhandled script error) leaves its formats
    // reachable rather than lost.
    static IdHashMap* formats = new IdHashMap();
    return *formats;
}

void RegisterVertexFormat(VertexFormat* format) { GetVertexFormatTable().Insert(format->id, format); }

VertexFormat* FindVertexFormat(uint32_t id) {
    void** p = GetVertexFormatTable().Find(id);
    return p ? static_cast<VertexFormat*>(*p) : nullptr;
}

void UnregisterVertexFormat(uint32_t id) { GetVertexFormatTable().Remove(id); }

}  // namespace tw
