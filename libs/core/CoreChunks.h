// What every game has: the project settings (PRJT), the options (OPTN), the resource names
// (RREF) and the scripts (SCPT); how a loaded resource takes its index and its global name; and
// the script resource with the script table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class CScriptRef;
class ResourceRefs;
struct LoadedWad;

// The project settings of the last PRJT record read. The name also goes to
// LoadSave::GameProjectName.
struct ProjectSettings {
    bool loaded = false;
    std::string name;
    int32_t firstRoom = 0;
    int32_t width = 0;  // 0 x 0 until a game file sets a size: the framework then chooses
    int32_t height = 0;
    int32_t lastInstanceId = 0;
    std::vector<int32_t> roomOrder;
};
ProjectSettings& GetProjectSettings();

// The options record: five flags that only the OPTN reader sets (bits 15, 19, 20, 21, 22).
struct COptionsTW {
    virtual ~COptionsTW() = default;
    bool flags[5] = {false, true, false, false, false};
};
COptionsTW& GetOptions();

// A kind's resource table: slots by index (empty slots null) and the count of entries.
struct ResourceTable {
    std::vector<TWResource*> items;
    int32_t count = 0;
};

// Names the resource: takes its index from the load's names (entering it in the table, rooted)
// and defines its global variable, found or not. A resource already in a table is logged at
// level 5 and left alone.
void AddResourceByName(ResourceTable& table, ResourceRefs* refs, TWResource* resource, const char* name);
// Defines the global variable of a resource (its untraced wrapper, attributes 112) unless the
// global object already has an own property of that name.
void DefineResourceGlobal(const char* name, TWResource* resource);

// A script: its script-side face is its function.
class CScriptTW : public TaggedInherit<CScriptTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWScript";
    using TaggedInherit::TaggedInherit;

    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override;

    std::string name;
    CScriptRef* function = nullptr;  // its index is tableIndex
};

// Reads one SCPT record (absolute offset) into the script: loads its TWIR block into the running
// program, binds the global function named after it and enters it in the script table. False
// when the record or its block lies outside the file or the block is refused; a name that is no
// function after the load throws "Failed to load script <name> from wad".
bool LoadScriptEntry(CScriptTW* script, ResourceRefs* refs, int64_t record, uint32_t chunkSize, LoadedWad* wad);

// The function of the script with that index; "asset not found" when there is none.
CScriptRef* GetScriptFunction(int32_t index);
int32_t ScriptCount();
// The script at that index, or null.
CScriptTW* GetScript(int32_t index);
int32_t ScriptTableLength();
// The script whose function this is, or null.
CScriptTW* FindScriptByFunction(const CScriptRef* function);

// The handlers of PRJT, OPTN, RREF and SCPT (objects and rooms join with their readers).
bool ProjectChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
bool OptionsChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
bool ResourceRefChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
bool ScriptChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);

}  // namespace tw

namespace tw {
// Registers PRJT, OPTN, RREF and SCPT, in that order.
void RegisterCoreChunkHandlers();
}  // namespace tw
