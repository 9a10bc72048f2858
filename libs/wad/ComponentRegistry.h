// Component lists: optional named blocks that modules contribute to a host record (the options
// record, a room layer, an object, a room). Each kind of host has its own registry of handlers
// (readers) and writers, keyed by the exact bytes of the component ID.
//
// A list is i32 S (its byte size after this word), u32 count, then count absolute offsets of
// component records; a record is an i32 string reference to its ID followed by the data.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tw {

struct LoadedWad;
class VXObjectBase;
class WAD;

// (the component's data, the file, the host record, the extra pointer). True for success.
using ComponentHandler = bool (*)(const uint8_t* data, LoadedWad* wad, void* host, void* extra);
// (the component's description, the game-file writer). True for success.
using ComponentWriter = bool (*)(VXObjectBase* description, WAD* writer);

struct ComponentRegistry {
    std::unordered_map<std::string, ComponentHandler> handlers;
    std::unordered_map<std::string, ComponentWriter> writers;

    // A second registration of one ID in one map prints "Handler already exists for component
    // with ID: <id>" (or "Writer ...") and ends the process with exit code 1.
    void RegisterHandler(const char* id, ComponentHandler handler);
    void RegisterWriter(const char* id, ComponentWriter writer);
    ComponentHandler FindHandler(const char* id) const;

    // Walks the list at the absolute offset, calling the handler of each component whose ID is
    // registered here (others are skipped). Returns S + 4, or -1 when the list lies outside the
    // file, a component offset is 0 or outside it, or a handler fails (reported by ID).
    int64_t WalkList(LoadedWad* wad, int64_t listOffset, void* host, void* extra) const;
};

// Options level (A), room-layer level (B), object level (C), room level (D).
ComponentRegistry& OptionsComponents();
ComponentRegistry& LayerComponents();
ComponentRegistry& ObjectComponents();
ComponentRegistry& RoomComponents();

void RegisterComponentHandler(const char* id, ComponentHandler handler);
void RegisterComponentWriter(const char* id, ComponentWriter writer);
ComponentHandler FindComponentHandler(const char* id);
void RegisterLayerComponentHandler(const char* id, ComponentHandler handler);
void RegisterLayerComponentWriter(const char* id, ComponentWriter writer);
void RegisterObjectComponentHandler(const char* id, ComponentHandler handler);
void RegisterObjectComponentWriter(const char* id, ComponentWriter writer);
ComponentHandler FindObjectComponentHandler(const char* id);
void RegisterRoomComponentHandler(const char* id, ComponentHandler handler);
void RegisterRoomComponentWriter(const char* id, ComponentWriter writer);

// Walks an options-level list (registry A); see WalkList.
int64_t ParseOptionsComponents(const uint8_t* list, LoadedWad* wad, void* host, void* extra);

}  // namespace tw
