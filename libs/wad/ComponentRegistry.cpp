/*
 * Holds four separate component registries and walks component lists in a loaded game file,
 * passing each record to the handler found for its ID. The free registration functions pick a
 * registry and forward to it, so one ID can be used at several levels without a clash. Handlers
 * must be registered before a list is walked, because an ID that is not found is skipped.
 */
#include "wad/ComponentRegistry.h"

#include <cstdio>
#include <cstdlib>

#include "wad/WadReader.h"

namespace tw {

namespace {
// Looks before it inserts because emplace would quietly keep the first entry and drop the second.
// The check covers one map, so an ID may have both a handler and a writer.
template <class Map, class Function>
void Register(Map& map, const char* id, Function function, const char* kind) {
    if (map.count(id)) {
        std::printf("%s already exists for component with ID: %s\n", kind, id);
        std::fflush(stdout);
        std::exit(1);
    }
    map.emplace(id, function);
}
}  // namespace

void ComponentRegistry::RegisterHandler(const char* id, ComponentHandler handler) {
    Register(handlers, id, handler, "Handler");
}

void ComponentRegistry::RegisterWriter(const char* id, ComponentWriter writer) {
    Register(writers, id, writer, "Writer");
}

ComponentHandler ComponentRegistry::FindHandler(const char* id) const {
    // The map's key is a std::string, which must not be built from a null pointer.
    if (!id) return nullptr;
    auto found = handlers.find(id);
    return found == handlers.end() ? nullptr : found->second;
}

// The size word does not count itself: a list of 3 components needs a size of at least 4 + 3 * 4 =
// 16, and the walk then returns 20.
int64_t ComponentRegistry::WalkList(LoadedWad* wad, int64_t listOffset, void* host, void* extra) const {
    int32_t listSize;
    uint32_t count;
    if (!WadReadI32(wad, listOffset, &listSize) || !WadReadU32(wad, listOffset + 4, &count)) return -1;
    // The offsets must lie inside both the list and the file.
    if (listSize < 4 || static_cast<int64_t>(count) * 4 > static_cast<int64_t>(listSize) - 4 ||
        !WadRangeOk(wad, listOffset + 4, listSize))
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t record;
        const char* id;
        // Offsets are read as signed, so one of 2 GiB or more turns negative and is refused with
        // 0. WadStringAt succeeds with a null ID for a zero reference, hence the extra test.
        if (!WadReadI32(wad, listOffset + 8 + static_cast<int64_t>(i) * 4, &record) || record <= 0 ||
            !WadStringAt(wad, record, &id) || !id)
            return -1;
        ComponentHandler handler = FindHandler(id);
        if (!handler) continue;
        // The data's extent is the handler's to check; the record must at least hold its ID.
        if (!handler(wad->data + record + 4, wad, host, extra)) {
            // Only the first report of a load is printed, so reporting here names the component
            // rather than the chunk that fails because of it.
            ReportWadFailure(id);
            return -1;
        }
    }
    return static_cast<int64_t>(listSize) + 4;
}

ComponentRegistry& OptionsComponents() {
    // Built on the first call, so registration from another file's static initializer works in
    // whatever order those run.
    static ComponentRegistry registry;
    return registry;
}
ComponentRegistry& LayerComponents() {
    static ComponentRegistry registry;
    return registry;
}
ComponentRegistry& ObjectComponents() {
    static ComponentRegistry registry;
    return registry;
}
ComponentRegistry& RoomComponents() {
    static ComponentRegistry registry;
    return registry;
}

void RegisterComponentHandler(const char* id, ComponentHandler handler) {
    OptionsComponents().RegisterHandler(id, handler);
}
void RegisterComponentWriter(const char* id, ComponentWriter writer) { OptionsComponents().RegisterWriter(id, writer); }
ComponentHandler FindComponentHandler(const char* id) { return OptionsComponents().FindHandler(id); }
void RegisterLayerComponentHandler(const char* id, ComponentHandler handler) {
    LayerComponents().RegisterHandler(id, handler);
}
void RegisterLayerComponentWriter(const char* id, ComponentWriter writer) {
    LayerComponents().RegisterWriter(id, writer);
}
void RegisterObjectComponentHandler(const char* id, ComponentHandler handler) {
    ObjectComponents().RegisterHandler(id, handler);
}
void RegisterObjectComponentWriter(const char* id, ComponentWriter writer) {
    ObjectComponents().RegisterWriter(id, writer);
}
ComponentHandler FindObjectComponentHandler(const char* id) { return ObjectComponents().FindHandler(id); }
void RegisterRoomComponentHandler(const char* id, ComponentHandler handler) {
    RoomComponents().RegisterHandler(id, handler);
}
void RegisterRoomComponentWriter(const char* id, ComponentWriter writer) {
    RoomComponents().RegisterWriter(id, writer);
}

// The list must point into this file's own buffer, since its offset is found by subtracting the
// buffer's start.
int64_t ParseOptionsComponents(const uint8_t* list, LoadedWad* wad, void* host, void* extra) {
    return OptionsComponents().WalkList(wad, WadOffsetOf(wad, list), host, extra);
}

}  // namespace tw
