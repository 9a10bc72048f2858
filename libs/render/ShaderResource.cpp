/*
 * Turns the shader records of the game file into CShaderTW objects, each with a built
 * ShaderProgram. The chunk handler walks the record table and gives each record to LoadFromRecord,
 * which names the shader, reads both stages and passes their code and reflection to
 * CreateShaderProgram. Metadata is parsed from raw bytes with a range check ahead of the reads,
 * into lists whose names are separate heap copies. Those names outlive the lists, because the
 * program goes on pointing at them, so clearing a reflection and freeing its names are separate
 * steps. The shader table and the selected shader are process-wide state reached through
 * functions.
 */
#include "render/ShaderResource.h"

#include <cstring>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "core/CoreChunks.h"
#include "render/ShaderProgram.h"
#include "twvm/Converters.h"
#include "wad/ResourceRefs.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// One word not read, six counts and six offsets: 4 + 6 * 4 + 6 * 4 = 52 bytes.
constexpr uint32_t kHeaderSize = 52;
// Entry sizes are the stride WalkTable uses and the bound that makes the callbacks' fixed offsets
// valid. A callback that reads a further word needs its size raised here as well.
constexpr uint32_t kBlockEntrySize = 20;
constexpr uint32_t kUniformEntrySize = 28;
constexpr uint32_t kBindingEntrySize = 12;
constexpr uint32_t kWordEntrySize = 20;

// Copies the bytes instead of casting the pointer, since a name offset can put a word at an
// address that is not a multiple of 4.
uint32_t ReadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The bytes after a metadata block's length word, with their count; every read stays inside.
struct MetadataBytes {
    // Borrowed from the file's bytes, so it is only good while the wad data stays loaded.
    const uint8_t* data;
    uint32_t size;

    // The offset is tested first so that size - offset cannot wrap. With size 100, offset 96 and
    // length 4 fit, while offset 101 fails before the subtraction is made.
    bool Fits(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    // Does no check of its own: the caller must have proved with Fits that the four bytes lie
    // inside.
    uint32_t Word(uint64_t offset) const { return ReadWord(data + offset); }

    // A copy of the name stored at that offset, or null when it does not lie inside.
    const char* Name(uint32_t offset) const {
        // The length word has to be inside before it can be read, and only then can the bytes it
        // announces be checked. The sum is 64-bit so that an offset near the 32-bit limit cannot
        // wrap back into range.
        if (!Fits(offset, 4)) return nullptr;
        const uint32_t length = Word(offset);
        if (!Fits(uint64_t{offset} + 4, length)) return nullptr;
        // Only length bytes are copied below, so the terminator in the extra byte depends on the
        // allocation being zeroed.
        auto* copy = static_cast<char*>(TW_ALLOC(size_t{length} + 1, true));
        std::memcpy(copy, data + offset + 4, length);
        return copy;
    }
};

// Walks `count` entries of `entrySize` bytes from `offset`, handing each entry's offset to `read`;
// false when the table or a name does not lie inside.
template <class Read>
bool WalkTable(const MetadataBytes& m, uint32_t count, uint32_t offset, uint32_t entrySize, Read&& read) {
    // The offset of an empty table is not looked at, so it may hold anything.
    if (count == 0) return true;
    // The product is 64-bit because count comes from the file. Once the whole table is known to
    // fit, offset + i * entrySize stays below the 32-bit size and cannot wrap.
    if (!m.Fits(offset, uint64_t{count} * entrySize)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!read(offset + i * entrySize)) return false;
    return true;
}

constexpr uint32_t kMaxUniformBlockSize = 65536;

// 20 becomes 32 and 32 stays 32. The caller has already limited the size to 65536, so adding 15
// cannot overflow.
uint32_t RoundUp16(uint32_t size) { return (size + 15u) & ~15u; }

// A type missing from this map does not fail the parse: its uniform is kept with size 0.
const std::map<uint32_t, uint32_t> kTypeSizes = {
    {0x1404, 4},  {0x1405, 4},  {0x1406, 4},  {0x140A, 8},  {0x140E, 8},  {0x140F, 8},  {0x8B50, 8},
    {0x8B51, 12}, {0x8B52, 16}, {0x8B53, 8},  {0x8B54, 12}, {0x8B55, 16}, {0x8B56, 4},  {0x8B57, 8},
    {0x8B58, 12}, {0x8B59, 16}, {0x8B5A, 16}, {0x8B5B, 48}, {0x8B5C, 64}, {0x8B65, 24}, {0x8B66, 32},
    {0x8B67, 24}, {0x8B68, 48}, {0x8B69, 32}, {0x8B6A, 48}, {0x8DC6, 8},  {0x8DC7, 12}, {0x8DC8, 16},
    {0x8F46, 32}, {0x8F47, 96}, {0x8F48, 128}, {0x8F49, 48}, {0x8F4A, 64}, {0x8F4B, 48}, {0x8F4C, 96},
    {0x8F4D, 64}, {0x8F4E, 96}, {0x8FE4, 2},  {0x8FE5, 4},  {0x8FE6, 6},  {0x8FE7, 8},  {0x8FE9, 16},
    {0x8FEA, 24}, {0x8FEB, 32}, {0x8FF1, 16}, {0x8FF2, 24}, {0x8FF3, 32}, {0x8FF5, 16}, {0x8FF6, 24},
    {0x8FF7, 32}, {0x8FF8, 2},  {0x8FF9, 4},  {0x8FFA, 6},  {0x8FFB, 8},  {0x8FFC, 16}, {0x8FFD, 24},
    {0x8FFE, 32}, {0x91C5, 8},  {0x91C6, 24}, {0x91C7, 32}, {0x91C8, 12}, {0x91C9, 16}, {0x91CA, 12},
    {0x91CB, 24}, {0x91CC, 16}, {0x91CD, 24},
};

// The render core's form of a stage's reflection. Its lists point into `lists`, which must outlive
// CreateShaderProgram (which copies them).
struct StageLists {
    std::vector<UniformBlockInfo> blocks;
    std::vector<UniformInfo> uniforms;
    std::vector<SamplerInfo> samplers;
    std::vector<TextureInfo> textures;
    std::vector<VertexInputInfo> inputs;
};

// The returned reflection points into the vectors of lists, so the caller must keep lists alive
// and unchanged for as long as it uses the result. The lists are appended to, so each stage needs
// a fresh StageLists.
StageReflection ToStageReflection(const ShaderReflection& r, int32_t tag, StageLists& lists) {
    for (const auto& b : r.blocks) lists.blocks.push_back({b.name, b.group, b.binding, b.size});
    for (const auto& u : r.uniforms) {
        // A count of 0 marks a plain member, which becomes one element with marker -1. A count of
        // 4 becomes four elements with marker 0, so an array of one stays distinct from a plain
        // member.
        const uint32_t count = u.trail[0];
        lists.uniforms.push_back(
            {u.name, tag, u.lead[1], u.size, count > 0 ? count : 1u, count > 0 ? int32_t{0} : int32_t{-1}});
    }
    for (const auto& s : r.samplers) lists.samplers.push_back({s.name, s.group, s.binding});
    for (const auto& t : r.textures) lists.textures.push_back({t.name, t.group, t.binding});
    for (const auto& e : r.inputs)
        lists.inputs.push_back({e.name, e.words[0], static_cast<int32_t>(e.words[1]), e.words[2]});
    StageReflection s;
    s.blockCount = static_cast<int32_t>(lists.blocks.size());
    s.uniformCount = static_cast<int32_t>(lists.uniforms.size());
    s.samplerCount = static_cast<int32_t>(lists.samplers.size());
    s.textureCount = static_cast<int32_t>(lists.textures.size());
    s.inputCount = static_cast<int32_t>(lists.inputs.size());
    // A fragment stage writes colour 0 at least, as the default program does.
    s.colourOutputCount = r.outputCount > 0 ? r.outputCount : 1;
    // Taken only after the last push_back, since a growing vector moves its elements and would
    // leave an earlier pointer dangling.
    s.blocks = lists.blocks.data();
    s.uniforms = lists.uniforms.data();
    s.samplers = lists.samplers.data();
    s.textures = lists.textures.data();
    s.inputs = lists.inputs.data();
    return s;
}

// One stage of a record: its code (copied, text zero-terminated), format and reflection.
struct StageData {
    // Stays null when ReadStage fails, because the allocation comes after its last failing return.
    // After success it is non-null even for a stage without code.
    uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    int32_t format = 0;
    ShaderReflection reflection;
};

// Reads three consecutive words of the record, starting at firstWord: code offset, metadata offset
// and format. For the fragment stage firstWord is 4, so they lie at bytes 16, 20 and 24.
bool ReadStage(LoadedWad* wad, int64_t record, int32_t firstWord, StageData& stage) {
    int32_t codeAt, metaAt, format;
    if (!WadReadI32(wad, record + firstWord * 4, &codeAt) || !WadReadI32(wad, record + firstWord * 4 + 4, &metaAt) ||
        !WadReadI32(wad, record + firstWord * 4 + 8, &format))
        return false;
    stage.format = format;
    // An offset of 0 or a length of 0 means no metadata, and the stage then keeps its empty
    // reflection.
    uint32_t metaLength = 0;
    if (metaAt != 0 && !WadReadU32(wad, metaAt, &metaLength)) return false;
    if (metaLength != 0 &&
        !ParseShaderReflection(stage.reflection, wad->data + metaAt, static_cast<uint64_t>(wad->size) - metaAt))
        return false;
    uint32_t codeLength = 0;
    if (codeAt != 0 && (!WadReadU32(wad, codeAt, &codeLength) || !WadRangeOk(wad, int64_t{codeAt} + 4, codeLength)))
        return false;
    // Text gets a zero byte of its own whatever the record holds, so the code reads as a string.
    stage.code = static_cast<uint8_t*>(TW_ALLOC(size_t{codeLength} + 1, true));
    if (codeLength) std::memcpy(stage.code, wad->data + codeAt + 4, codeLength);
    stage.codeSize = codeLength;
    return true;
}

}  // namespace

// ---- reflection ----

const std::map<uint32_t, uint32_t>& UniformTypeSizes() { return kTypeSizes; }

// Empties the six lists but leaves the counts as they were, and does not touch the names, which
// the program may still be using.
void ShaderReflection::Clear() {
    blocks = {};
    uniforms = {};
    textures = {};
    samplers = {};
    inputs = {};
    outputs = {};
}

// Reads the tables in header order and stops at the first failure. Every failure after names have
// been copied goes through the one release block near the end, so a new table must be added there
// too.
bool ParseShaderReflection(ShaderReflection& r, const uint8_t* block, uint64_t available) {
    r = ShaderReflection{};
    if (!block || available < 4) return false;
    const uint32_t length = ReadWord(block);
    if (length == 0) return true;
    // The length word is part of available: with 100 bytes available the block may announce at
    // most 96.
    if (length > available - 4) return false;
    const MetadataBytes m{block + 4, length};
    // Guards all the header reads below, which use Word without further checks.
    if (!m.Fits(0, kHeaderSize)) return false;
    uint32_t counts[6], offsets[6];
    for (int i = 0; i < 6; ++i) {
        // Counts start at byte 4 and offsets at byte 28, so table 2 (textures) has its count at 12
        // and its offset at 36.
        counts[i] = m.Word(4 + 4 * i);
        offsets[i] = m.Word(28 + 4 * i);
        // A count that is not even a table of one-word entries inside the block is damage.
        if (counts[i] > length / 4) return false;
    }

    bool ok = WalkTable(m, counts[0], offsets[0], kBlockEntrySize, [&](uint32_t at) {
        // No uniform buffer binding is larger; a larger size is damage, not a block to allocate.
        if (m.Word(at + 16) > kMaxUniformBlockSize) return false;
        // Copied only after the size check, so a block refused for its size leaves no name outside
        // the list.
        const char* name = m.Name(m.Word(at));
        if (!name) return false;
        r.blocks.push_back({name, m.Word(at + 4), m.Word(at + 8), m.Word(at + 12), RoundUp16(m.Word(at + 16))});
        return true;
    });
    ok = ok && WalkTable(m, counts[1], offsets[1], kUniformEntrySize, [&](uint32_t at) {
        const char* name = m.Name(m.Word(at));
        if (!name) return false;
        const uint32_t type = m.Word(at + 12);
        auto size = kTypeSizes.find(type);
        r.uniforms.push_back({name,
                              {m.Word(at + 4), m.Word(at + 8)},
                              type,
                              size == kTypeSizes.end() ? 0u : size->second,
                              {m.Word(at + 16), m.Word(at + 20), m.Word(at + 24)}});
        return true;
    });
    // Textures and samplers share one entry shape, as do inputs and outputs in the next loop. The
    // test of ok keeps a later table from being read after an earlier one failed.
    for (int table = 2; table < 4 && ok; ++table) {
        auto& list = table == 2 ? r.textures : r.samplers;
        ok = WalkTable(m, counts[table], offsets[table], kBindingEntrySize, [&](uint32_t at) {
            const char* name = m.Name(m.Word(at));
            if (!name) return false;
            list.push_back({name, m.Word(at + 4), m.Word(at + 8)});
            return true;
        });
    }
    for (int table = 4; table < 6 && ok; ++table) {
        auto& list = table == 4 ? r.inputs : r.outputs;
        ok = WalkTable(m, counts[table], offsets[table], kWordEntrySize, [&](uint32_t at) {
            const char* name = m.Name(m.Word(at));
            if (!name) return false;
            list.push_back({name, {m.Word(at + 4), m.Word(at + 8), m.Word(at + 12), m.Word(at + 16)}});
            return true;
        });
    }
    // Each callback pushes its entry right after copying the name, so the lists hold every name
    // copied, including those of a table that failed half way.
    if (!ok) {
        // Nothing kept the names copied so far.
        auto release = [](const auto& list) {
            for (const auto& e : list) TW_FREE(const_cast<char*>(e.name));
        };
        release(r.blocks);
        release(r.uniforms);
        release(r.textures);
        release(r.samplers);
        release(r.inputs);
        release(r.outputs);
        r = ShaderReflection{};
        return false;
    }
    // Equal to the list sizes here, since each callback pushed one entry per table row.
    r.blockCount = static_cast<int32_t>(counts[0]);
    r.uniformCount = static_cast<int32_t>(counts[1]);
    r.textureCount = static_cast<int32_t>(counts[2]);
    r.samplerCount = static_cast<int32_t>(counts[3]);
    r.inputCount = static_cast<int32_t>(counts[4]);
    r.outputCount = static_cast<int32_t>(counts[5]);
    return true;
}

// ---- the resource ----

ResourceTable& ShaderTable() {
    // Built on the first call, so it can be used from static initialisation in other files
    // whatever their order.
    static ResourceTable table;
    return table;
}

CShaderTW* GetShader(int32_t index) {
    const ResourceTable& table = ShaderTable();
    if (static_cast<uint32_t>(index) >= table.items.size()) return nullptr;
    // The cast is unchecked and relies on nothing but shaders being entered in this table.
    return static_cast<CShaderTW*>(table.items[static_cast<size_t>(index)]);
}

CShaderTW* ValueToShader(const twval& value) {
    if (!ValueIsObjectTag(value)) return nullptr;
    return ValueAs<CShaderTW>(value);
}

CShaderTW*& CurrentShader() {
    static CShaderTW* current = nullptr;
    // Returned by reference: callers select or reset the shader by assigning through it.
    return current;
}

int32_t ShaderIndexFromValue(const twval& value) { return ToAssetIndex<CShaderTW>(value); }

void CShaderTW::AddToTable(const char* name, uint32_t length, CShaderTW* shader, ResourceRefs* refs) {
    // An index of -1 means the shader is in no table yet. Without this test a second call would
    // rename it and enter it twice.
    if (shader->tableIndex != -1) {
        log::Write(log::kDetail, "resource has already been loaded\n");
        return;
    }
    shader->name.assign(name, length);
    AddResourceByName(ShaderTable(), refs, shader, shader->name.c_str());
}

bool CShaderTW::LoadFromRecord(CShaderTW* shader, ResourceRefs* refs, int64_t record, LoadedWad* wad) {
    // Seven words: the name, then three for the vertex stage and three for the fragment stage.
    if (!WadRangeOk(wad, record, 28)) return false;
    const char* name = nullptr;
    if (!WadStringAt(wad, record, &name)) return false;
    // Done before the stages are read so that the format warning can show the name. A later
    // failure therefore returns false with the shader already entered.
    if (name) AddToTable(name, static_cast<uint32_t>(std::strlen(name)), shader, refs);

    StageData vertex, fragment;
    if (!ReadStage(wad, record, 1, vertex) || !ReadStage(wad, record, 4, fragment)) {
        TW_FREE(vertex.code);
        TW_FREE(fragment.code);
        return false;
    }
    // One stage that is not WGSL is enough to mark the whole shader. The program is still built
    // below, but DrawProgram then returns null.
    shader->binary = vertex.format != kShaderFormatWgsl || fragment.format != kShaderFormatWgsl;
    if (shader->binary)
        log::Write(log::kWarning,
                   "Shader {}: only WGSL shaders run here (formats {} and {}); the default shader draws instead\n",
                   shader->name, vertex.format, fragment.format);

    // Declared here so that they outlive the CreateShaderProgram call, which reads through their
    // pointers.
    StageLists vertexLists, fragmentLists;
    const StageReflection vr = ToStageReflection(vertex.reflection, 0, vertexLists);
    const StageReflection fr = ToStageReflection(fragment.reflection, 1, fragmentLists);
    // The stages take the code as it is; a WGSL stage's size leaves out its zero byte.
    auto size = [](const StageData& s) {
        // A WGSL stage of 11 stored bytes is passed as 10. The test for an empty stage keeps 0
        // from wrapping to 4294967295.
        return s.format == kShaderFormatWgsl && s.codeSize > 0 ? s.codeSize - 1 : s.codeSize;
    };
    // The record's formats are the program's code kinds (1 WGSL, 2 binary).
    shader->program = CreateShaderProgram(vertex.code, shader->name.c_str(), size(vertex), vertex.format,
                                          fragment.code, shader->name.c_str(), size(fragment), fragment.format, vr, fr);
    // The program keeps the names of every table but the colour outputs, of which it keeps the count.
    for (StageData* s : {&vertex, &fragment}) {
        for (const auto& e : s->reflection.outputs) TW_FREE(const_cast<char*>(e.name));
        s->reflection.Clear();
    }
    return true;
}

bool ShaderChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        // A zero offset means no record, so no shader is created for it.
        if (record == 0) continue;
        auto* shader = new CShaderTW;
        // One bad record fails the whole chunk; shaders loaded before it stay in the table.
        if (!CShaderTW::LoadFromRecord(shader, refs, record, wad)) return false;
    }
    return true;
}

void RegisterShaderChunkHandler() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("SHDR"), ShaderChunkHandler);
}

}  // namespace tw
