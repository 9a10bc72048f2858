/*
 * Keeps entity ids, their component pointers and their archetypes in step. AttachComponent writes
 * the pointer into a page found or made by PageFor and then moves the entity's record along an
 * archetype transition; RemoveComponent and DestroyEntity undo this and run the type's destroy
 * callback. A type needs its id from NewComponentTypeId before it is used here, because the id
 * selects its row in the page table.
 */
#include "entities/EntityStore.h"

#include <cstdio>
#include <cstdlib>

namespace tw {

namespace {
[[noreturn]] void OutOfMemory() {
    std::printf("Fatal error: out of memory for the entity store's page table\n");
    std::fflush(stdout);
    std::exit(1);
}

// A function-local static, so component types can register during static initialisation before
// anything else here has run.
std::vector<ComponentType*>& ComponentTypes() {
    static std::vector<ComponentType*> types;
    return types;
}
}  // namespace

// Call it once per descriptor: a second call would give the type another id, and components stored
// under the first would no longer be found.
uint16_t NewComponentTypeId(ComponentType* type) {
    auto& types = ComponentTypes();
    type->id = static_cast<uint16_t>(types.size());
    types.push_back(type);
    return type->id;
}

uint32_t ComponentTypeCount() { return static_cast<uint32_t>(ComponentTypes().size()); }

ComponentPageTable::~ComponentPageTable() {
    for (uint32_t index : set_) std::free(pages_[index]);
    std::free(pages_);
}

// Only the outer table moves. The pages keep their addresses, so a slot reference taken from a
// page stays valid when the table grows.
void ComponentPageTable::Grow(size_t size) {
    if (size <= size_) return;
    // calloc, not a vector: large blocks come straight from the system already zeroed, and only
    // the set entries are copied over.
    auto* grown = static_cast<void***>(std::calloc(size, sizeof(void**)));
    if (!grown) OutOfMemory();
    for (uint32_t index : set_) grown[index] = pages_[index];
    std::free(pages_);
    pages_ = grown;
    size_ = size;
}

// The index must be below size() and its entry still null: adopting an entry twice would lose the
// first page and list the index twice, and the destructor would then free one page two times.
void ComponentPageTable::Adopt(size_t index, void** page) {
    pages_[index] = page;
    set_.push_back(static_cast<uint32_t>(index));
}

EntityStore::EntityStore() {
    archetypes.push_back(new Archetype);
    // Id 0 stands for "no entity" everywhere and is never handed out.
    records.push_back(EntityRecord{});
}

EntityStore::~EntityStore() {
    for (Archetype* a : archetypes) delete a;
}

uint32_t EntityStore::CreateEntity() {
    if (freeIds.empty()) {
        const auto id = static_cast<uint32_t>(records.size());
        if (id >= kMaxEntities) {
            std::printf("Fatal error: more than %u entities are alive at once; the entity store has no room for more\n",
                        kMaxEntities - 1);
            std::fflush(stdout);
            std::exit(1);
        }
        records.push_back(EntityRecord{0, Root()});
        return id;
    }
    // The record kept its generation when the id was freed, so an old holder of the id can tell
    // that it now names another entity.
    const uint32_t id = freeIds.back();
    freeIds.pop_back();
    records[id].archetype = Root();
    return id;
}

void EntityStore::DestroyEntity(uint32_t id) {
    if (!IsAlive(id)) return;
    EntityRecord& record = records[id];
    for (ComponentType* type : record.archetype->types) {
        const size_t page = size_t{type->id} * kPagesPerComponentType + (id >> kEntityPageBits);
        if (page >= pageTable.size() || !pageTable[page]) continue;
        void*& slot = pageTable[page][id & (kEntityPageSize - 1)];
        if (!slot) continue;
        void* component = slot;
        // Cleared before the callback runs, so a lookup from inside it no longer finds the
        // component being destroyed.
        slot = nullptr;
        if (type->destroy) type->destroy(component);
    }
    record.archetype = nullptr;
    // Sixteen bits: after 65535 the count starts again at 0.
    record.generation = static_cast<uint16_t>(record.generation + 1);
    freeIds.push_back(id);
}

Archetype* EntityStore::NewArchetype(Archetype* from, ComponentType* type) {
    auto* made = new Archetype;
    made->types = from->types;
    made->types.push_back(type);
    // Records only the way back. ArchetypeWith writes the forward link into `from`, since it knows
    // whether an entry exists there already.
    made->transitions.Insert(type->id, ArchetypeTransition{nullptr, from});
    RegisterArchetype(made);
    return made;
}

void EntityStore::RegisterArchetype(Archetype* archetype) {
    for (ComponentType* type : archetype->types) {
        // Tests the first entry of the type's row. Type 2 starts at 2 * 4096 = 8192, so a table of
        // 8192 entries has rows for types 0 and 1 only and must grow.
        if (size_t{type->id} * kPagesPerComponentType >= pageTable.size()) {
            // Rows for every type that has an id by now.
            const size_t rows = std::max<size_t>(ComponentTypeCount(), size_t{type->id} + 1);
            pageTable.Grow(rows * kPagesPerComponentType);
        }
    }
    archetypes.push_back(archetype);
}

Archetype* EntityStore::ArchetypeWith(Archetype* from, ComponentType* type) {
    if (ArchetypeTransition* found = from->transitions.Find(type->id)) {
        if (!found->with) {
            Archetype* made = NewArchetype(from, type);
            // The map may have grown while the new archetype registered: look the entry up again.
            from->transitions.Find(type->id)->with = made;
            return made;
        }
        return found->with;
    }
    Archetype* made = NewArchetype(from, type);
    from->transitions.Insert(type->id, ArchetypeTransition{made, nullptr});
    return made;
}

void EntityStore::GrowPageTable() {
    const size_t wanted = size_t{ComponentTypeCount()} * kPagesPerComponentType;
    pageTable.Grow(wanted);
}

// Makes the row and the page on first use. Type 2 with id 5000 gives index 8192 + 1 = 8193, and
// the caller then takes slot 5000 & 4095 = 904.
void** EntityStore::PageFor(uint16_t type, uint32_t id) {
    const size_t index = size_t{type} * kPagesPerComponentType + (id >> kEntityPageBits);
    if (index >= pageTable.size()) pageTable.Grow((size_t{type} + 1) * kPagesPerComponentType);
    if (!pageTable[index]) {
        auto* page = static_cast<void**>(std::calloc(kEntityPageSize, sizeof(void*)));
        if (!page) OutOfMemory();
        pageTable.Adopt(index, page);
    }
    return pageTable[index];
}

void EntityStore::AttachComponent(ComponentType* type, uint32_t id, void* component) {
    if (!IsAlive(id)) return;
    void*& slot = PageFor(type->id, id)[id & (kEntityPageSize - 1)];
    if (slot) {
        void* old = slot;
        slot = component;
        // Attaching the pointer that is already stored must not destroy it. The archetype stays as
        // it is, since the entity already carries the type.
        if (type->destroy && old != component) type->destroy(old);
        return;
    }
    slot = component;
    records[id].archetype = ArchetypeWith(records[id].archetype, type);
}

void EntityStore::RemoveComponent(ComponentType* type, uint32_t id) {
    if (!IsAlive(id)) return;
    void* component = GetComponent(*type, id);
    if (!component) return;
    PageFor(type->id, id)[id & (kEntityPageSize - 1)] = nullptr;
    if (type->destroy) type->destroy(component);
    // The archetype without the type: the recorded transition when there is one, else the
    // archetype reached by adding the remaining types in their order.
    Archetype* current = records[id].archetype;
    // Only the type added last has a recorded way back. From A, B, C, removing C follows the link
    // to A, B; removing B finds none, so the loop below walks from the root through A to A, C.
    ArchetypeTransition* t = current->transitions.Find(type->id);
    Archetype* target = t ? t->without : nullptr;
    if (!target) {
        target = Root();
        for (ComponentType* kept : current->types)
            if (kept != type) target = ArchetypeWith(target, kept);
    }
    records[id].archetype = target;
}

EntityStore& GetEntityStore() {
    static EntityStore store;
    return store;
}

}  // namespace tw
