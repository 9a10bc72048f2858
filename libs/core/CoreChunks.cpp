/*
 * Loads the core records of a game file: project settings and options go into process-wide
 * objects, resource references into the load's ResourceRefs, and scripts into a script table. Each
 * chunk handler opens a record table over its payload, skips records whose offset is 0 and returns
 * false when a read fails. A script's code is loaded into the VM first, and its function is then
 * looked up by name on the global object. AddResourceByName consumes the references that
 * ResourceRefChunkHandler gathered, so those have to be read before the resources they number.
 */
#include "core/CoreChunks.h"

#include <fmt/format.h>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/ComponentRegistry.h"
#include "wad/ResourceRefs.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

constexpr uint8_t kResourceGlobalAttributes = 112;
constexpr uint32_t kSandboxOffBit = 1u << 28;
constexpr int kOptionFlagBits[5] = {15, 19, 20, 21, 22};

// Scripts sit in load order, each at the position stored in its tableIndex.
struct ScriptTable {
    std::vector<CScriptTW*> items;
    int32_t count = 0;
};

ScriptTable& Scripts() {
    static ScriptTable table;
    return table;
}

// The table is made on the thread's first use, so a program block can be loaded before anything
// else has created one.
AtomTable& Atoms() {
    ThreadContext& thread = CurrentThread();
    if (!thread.atoms) thread.atoms = std::make_unique<AtomTable>();
    return *thread.atoms;
}

}  // namespace

ProjectSettings& GetProjectSettings() {
    static ProjectSettings settings;
    return settings;
}

COptionsTW& GetOptions() {
    static COptionsTW options;
    return options;
}

// ---- names ----

void DefineResourceGlobal(const char* name, TWResource* resource) {
    VXObjectBase* global = GetGlobalObject();
    if (!global || !name) return;
    // The first definition of a name wins; a later resource of the same name gets no global from
    // here.
    if (!global->OpGetOwnPropertyByName(name).absent) return;
    // A resource in its kind's table is rooted there, and its wrapper need not hold it. One the names
    // leave out has no slot: the global alone keeps it, so its wrapper holds it traced.
    VXObjectBase* wrapper = resource->tableIndex >= 0 ? resource->GetWrapperUntraced() : resource->GetWrapper();
    global->OpDefineOwnPropertyByName(name, BoxObject(wrapper), kResourceGlobalAttributes);
}

void AddResourceByName(ResourceTable& table, ResourceRefs* refs, TWResource* resource, const char* name) {
    // -1 marks a resource that is in no table yet.
    if (resource->tableIndex != -1) {
        log::Write(log::kDetail, "resource has already been loaded\n");
        return;
    }
    uint64_t reference;
    // A name without a reference leaves tableIndex at -1 and the resource unrooted, which is how
    // DefineResourceGlobal knows to pick the traced wrapper. The index must therefore be set
    // before that call.
    if (refs && ResourceRefs_Take(refs, name, &reference)) {
        // RREF refuses negative indices, so the low word is a table position.
        const auto index = static_cast<int32_t>(static_cast<uint32_t>(reference));
        resource->tableIndex = index;
        GCAddRoot(resource);
        // References may come in any order, so the table grows with null gaps: index 5 in an empty
        // table makes six slots, the first five null. This is why count is kept apart from the
        // size.
        if (table.items.size() < static_cast<size_t>(index) + 1) table.items.resize(static_cast<size_t>(index) + 1);
        table.items[static_cast<size_t>(index)] = resource;
        table.count += 1;
    }
    DefineResourceGlobal(name, resource);
}

// ---- scripts ----

VXObjectBase* CScriptTW::CreateWrapper() { return function ? function : ResourceGC::CreateWrapper(); }

// Keeps the function alive as long as the script is, even if the global that named it is
// overwritten.
void CScriptTW::TraceChildren() {
    if (function) GCMarkObject(function);
}

// The record holds the name at 0 and the file offset of its code block at 4; the block is a 32-bit
// length followed by that many bytes. The script enters the table only after every check has
// passed, so on false the caller still owns it.
bool LoadScriptEntry(CScriptTW* script, ResourceRefs*, int64_t record, uint32_t, LoadedWad* wad) {
    const char* name;
    int32_t block;
    if (!WadStringAt(wad, record, &name) || !name || !WadReadI32(wad, record + 4, &block)) return false;
    // Offset 0 means the record has no code of its own. Its function must then already be a
    // global, as it must when the length is 0.
    if (block != 0) {
        uint32_t length;
        // Widened to 64 bits so that adding 4 to a large offset cannot overflow before the range
        // check.
        if (!WadReadU32(wad, block, &length) || !WadRangeOk(wad, static_cast<int64_t>(block) + 4, length)) return false;
        if (length != 0 && !Atoms().LoadProgramBuffer(wad->data + block + 4, length)) return false;
    }
    CScriptRef* function = nullptr;
    // Looked up only after the load above, since that load may be what defines the function.
    if (VXObjectBase* global = GetGlobalObject()) function = ValueToFunction(global->OpGetByName(name));
    if (!function) ThrowScriptValue(BoxStdString(fmt::format("Failed to load script {} from wad", name)));

    script->name = name;
    script->function = function;
    // Tells the collector about the pointer just stored in the script, which it could otherwise
    // miss during a collection in progress.
    GCWriteBarrier(script, function);
    ScriptTable& table = Scripts();
    script->tableIndex = static_cast<int32_t>(table.items.size());
    // The table is a plain vector, so this root is what keeps the script alive.
    GCAddRoot(script);
    table.items.push_back(script);
    table.count += 1;
    return true;
}

CScriptTW* GetScript(int32_t index) {
    const auto& items = Scripts().items;
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, beyond the
    // table.
    return static_cast<uint32_t>(index) < items.size() ? items[static_cast<uint32_t>(index)] : nullptr;
}

CScriptRef* GetScriptFunction(int32_t index) {
    CScriptTW* script = GetScript(index);
    if (!script || !script->function) RaiseError("asset not found");
    return script->function;
}

int32_t ScriptCount() { return Scripts().count; }
int32_t ScriptTableLength() { return static_cast<int32_t>(Scripts().items.size()); }

CScriptTW* FindScriptByFunction(const CScriptRef* function) {
    // Without this check, null would match an entry that has no function.
    if (!function) return nullptr;
    for (CScriptTW* script : Scripts().items)
        if (script && script->function == function) return script;
    return nullptr;
}

// ---- chunk handlers ----

bool ProjectChunkHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    ProjectSettings& settings = GetProjectSettings();
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        if (record == 0) continue;
        const char* name;
        int32_t firstRoom, width, height, lastInstanceId;
        uint32_t roomCount;
        // Everything is read into locals and checked first, so a bad record leaves the settings
        // untouched. The room list size is computed in 64 bits: a count of 0x40000000 times 4
        // would wrap to 0 in 32 bits and pass.
        if (!WadStringAt(wad, record, &name) || !WadReadI32(wad, record + 4, &firstRoom) ||
            !WadReadI32(wad, record + 8, &width) || !WadReadI32(wad, record + 12, &height) ||
            !WadReadI32(wad, record + 20, &lastInstanceId) || !WadReadU32(wad, record + 24, &roomCount) ||
            !WadRangeOk(wad, record + 28, static_cast<int64_t>(roomCount) * 4))
            return false;
        settings.loaded = true;
        settings.name = name ? name : "";
        settings.firstRoom = firstRoom;
        settings.width = width;
        settings.height = height;
        settings.lastInstanceId = lastInstanceId;
        settings.roomOrder.assign(roomCount, -1);
        // The whole list was range-checked above, so the result of each read is ignored here.
        for (uint32_t r = 0; r < roomCount; ++r) WadReadI32(wad, record + 28 + 4 * int64_t{r}, &settings.roomOrder[r]);
        LoadSave::GameProjectName = settings.name;
    }
    return true;
}

bool OptionsChunkHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    COptionsTW& options = GetOptions();
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        if (record == 0) continue;
        uint32_t version, flags;
        if (!WadReadU32(wad, record, &version)) return false;
        // Checked before any other field is read, and raised as an error where a failed read only
        // returns false.
        if (version != 2) RaiseError("any WAD version other than V2 not supported");
        if (!WadReadU32(wad, record + 4, &flags)) return false;
        // Entry f takes the bit at position kOptionFlagBits[f]: a word of 0x00080000 has only bit
        // 19 set, so only flags[1] becomes true.
        for (int f = 0; f < 5; ++f) options.flags[f] = (flags >> kOptionFlagBits[f]) & 1;
        LoadSave_SandboxOff = (flags & kSandboxOffBit) != 0;
        // The parser is given a raw pointer, so the first 8 bytes it points at must lie within the
        // file.
        if (!WadRangeOk(wad, record + 24, 8)) return false;
        if (ParseOptionsComponents(wad->data + record + 24, wad, &options, nullptr) < 0) return false;
    }
    return true;
}

bool ResourceRefChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    // Raised before the loop because the index check below uses it. It adds up over chunks: 3
    // records allow indices 0 to 2, and a further chunk of 2 allows up to 4.
    refs->recordCount += records.count;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        if (record == 0) continue;
        const char* name;
        uint8_t a, b;
        uint32_t index;
        if (!WadStringAt(wad, record, &name) || !name || !WadReadU8(wad, record + 4, &a) ||
            !WadReadU8(wad, record + 5, &b) || !WadReadU32(wad, record + 6, &index))
            return false;
        // Indices size the kind's tables: a negative one, or one past the file's count of
        // names, would write before a table or grow it without bound.
        if (index > INT32_MAX || index >= refs->recordCount) return false;
        // Packs a into the top byte, b into the next and the index into the low 32 bits: a = 1, b
        // = 2, index = 5 gives 0x0102000000000005. AddResourceByName reads back only the low word.
        ResourceRefs_Add(refs, name, uint64_t{a} << 56 | uint64_t{b} << 48 | index);
    }
    return true;
}

bool ScriptChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        if (record == 0) continue;
        auto* script = new CScriptTW;
        if (!LoadScriptEntry(script, refs, record, size, wad)) {
            // On false the script was neither rooted nor entered in the table, so nothing else
            // refers to it. After success it must not be deleted here.
            delete script;
            return false;
        }
    }
    return true;
}

void RegisterCoreChunkHandlers() {
    // The registries are the process's: a module init that runs again, for a VM restarted in the
    // same process, finds its handlers in place.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("PRJT"), ProjectChunkHandler);
    RegisterChunkHandler(ChunkTag("OPTN"), OptionsChunkHandler);
    RegisterChunkHandler(ChunkTag("RREF"), ResourceRefChunkHandler);
    RegisterChunkHandler(ChunkTag("SCPT"), ScriptChunkHandler);
}

}  // namespace tw
