// The entity-component store. Objects, instances, rooms and layers each own an entity: a 32-bit
// id. Engine systems attach their per-entity records as components, stored as pointers in a flat
// page table under (component type, entity id), so reading an entity's component of a known type
// is two indexed loads. The set of types an entity carries is its archetype; adding a type moves
// the entity along a cached transition.
//
// The store never allocates components: each system allocates its records (usually from a block
// pool, entities/BlockPool.h) and hands the store the pointer. Destroying an entity calls each of
// its types' destroy callbacks. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Hash.h"

namespace tw {

// One static record per component type, owned by its system.
struct ComponentType {
    uint16_t id = 0;                             // from NewComponentTypeId
    void (*destroy)(void* component) = nullptr;  // releases one component
};

// Gives the descriptor the next type id (0, 1, 2, ... in the order of the calls) and returns it.
uint16_t NewComponentTypeId(ComponentType* type);
// How many component types have ids.
uint32_t ComponentTypeCount();

struct Archetype;

struct ArchetypeTransition {
    Archetype* with = nullptr;     // reached by adding the type
    Archetype* without = nullptr;  // reached by removing it
};

struct Archetype {
    std::vector<ComponentType*> types;  // in the order they were added
    HashTable<IntegerKey, ArchetypeTransition, 128> transitions;
};

struct EntityRecord {
    uint16_t generation = 0;
    Archetype* archetype = nullptr;  // null: the id is free
};

constexpr uint32_t kEntityPageBits = 12;
constexpr uint32_t kEntityPageSize = 1u << kEntityPageBits;  // component pointers per page
constexpr uint32_t kPagesPerComponentType = 4096;            // pages (rows) per type
// Entity ids use 24 bits: an id past that would reach into the next type's row.
constexpr uint32_t kMaxEntities = kEntityPageSize * kPagesPerComponentType;

// The page table: rows of kPagesPerComponentType page pointers, one row per component type. Its
// memory comes zeroed from the system and most of it is never written (a type's row is touched
// only where its entities live), so it costs no pages until used; it remembers which entries it
// set, so growing and freeing it never walk the untouched rows.
class ComponentPageTable {
public:
    ComponentPageTable() = default;
    ~ComponentPageTable();
    ComponentPageTable(const ComponentPageTable&) = delete;
    ComponentPageTable& operator=(const ComponentPageTable&) = delete;

    size_t size() const { return size_; }
    void** operator[](size_t index) const { return pages_[index]; }
    // Makes the table `size` entries long (never shorter); new entries are null.
    void Grow(size_t size);
    // Sets a null entry to a page (from calloc) that the table then owns.
    void Adopt(size_t index, void** page);
    // Only the entries set through Adopt.
    const std::vector<uint32_t>& SetEntries() const { return set_; }

private:
    void*** pages_ = nullptr;
    size_t size_ = 0;
    std::vector<uint32_t> set_;
};

class EntityStore {
public:
    EntityStore();
    ~EntityStore();
    EntityStore(const EntityStore&) = delete;
    EntityStore& operator=(const EntityStore&) = delete;

    // A new id (a freed one first, the last freed first, with its generation kept). Running out
    // of the 2^24 ids ends the process with a message.
    uint32_t CreateEntity();
    // Runs the destroy callback of each component, frees the id and bumps its generation. An id
    // that is free (never created or destroyed already) is left alone.
    void DestroyEntity(uint32_t id);
    bool IsAlive(uint32_t id) const { return id < records.size() && records[id].archetype; }
    uint16_t Generation(uint32_t id) const { return id < records.size() ? records[id].generation : 0; }
    Archetype* ArchetypeOf(uint32_t id) const { return id < records.size() ? records[id].archetype : nullptr; }

    // The archetype that adds the type to `from` (made on first use; the same order of additions
    // always gives the same archetype, another order another one).
    Archetype* ArchetypeWith(Archetype* from, ComponentType* type);
    // Makes page-table rows for every component type that has an id.
    void GrowPageTable();

    // Stores the component of an entity. A component already there is destroyed and replaced;
    // otherwise the entity moves to the archetype with the type.
    void AttachComponent(ComponentType* type, uint32_t id, void* component);
    // Destroys the entity's component of the type (when it has one) and moves it to the archetype
    // without the type.
    void RemoveComponent(ComponentType* type, uint32_t id);

    // Two loads: the page, then the slot.
    void* GetComponent(const ComponentType& type, uint32_t id) const {
        const size_t page = size_t{type.id} * kPagesPerComponentType + (id >> kEntityPageBits);
        if (page >= pageTable.size()) return nullptr;
        void** slots = pageTable[page];
        return slots ? slots[id & (kEntityPageSize - 1)] : nullptr;
    }

    Archetype* Root() const { return archetypes.front(); }

    std::vector<EntityRecord> records;
    std::vector<uint32_t> freeIds;
    ComponentPageTable pageTable;
    std::vector<Archetype*> archetypes;

private:
    Archetype* NewArchetype(Archetype* from, ComponentType* type);
    void RegisterArchetype(Archetype* archetype);
    void** PageFor(uint16_t type, uint32_t id);
};

// The process's store.
EntityStore& GetEntityStore();

template <class T>
T* GetComponent(const ComponentType& type, uint32_t entity) {
    return static_cast<T*>(GetEntityStore().GetComponent(type, entity));
}

}  // namespace tw
