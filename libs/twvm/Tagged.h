// Traced-object class roots and the runtime type registry.
//
// Every tagged class gets a 16-bit type id with a parent, so native code can ask "is this
// object of class X or a subclass" by walking a small table instead of using RTTI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace tw {

constexpr int kTypeRegistryCapacity = 1024;
constexpr uint16_t kFirstFreeTypeId = 15;  // 1 to 14 are left to fixed ids

struct TypeEntry {
    TypeEntry* parent;
    uint16_t depth;
    uint8_t hasSubtypes;
    const char* name;
};

TypeEntry* TypeEntryOf(uint16_t id);
const char* TypeName(uint16_t id);

// Stores the new id into *outId: fixedId when non-zero (only its low byte counts), otherwise the
// next free id. Handle classes (addressed by tagged-id handles) need ids below 256 and take
// them from the top of that range downwards. Running out of ids is fatal.
void RegisterTypeId(uint16_t* outId, uint16_t parentId, const char* name, uint16_t fixedId, bool handleClass = false);

// Whether `type` lies strictly below `target`; callers test id equality first.
bool TypeIsA(const TypeEntry* type, const TypeEntry* target);
bool TypeIdIsDerivedFrom(uint16_t type, uint16_t target);
inline bool TypeIdIsA(uint16_t type, uint16_t target) { return type == target || TypeIdIsDerivedFrom(type, target); }

// ---- class roots ----

class TaggedBase {
public:
    static constexpr const char* kTypeName = "UnknownType";
    uint16_t typeId = 0;
};

// Traced kinds: how the collector traces an object. Leaves reuse the value-kind numbers.
enum TracedKind : uint8_t {
    kTracedOther = 0,
    kTracedString = 2,
    kTracedObject = 3,
    kTracedInt64 = 7,
    kTracedBigInt = 11,
    kTracedSymbol = 12,
    kTracedNativeData = 13,
};

enum TracedFlags : uint8_t {
    kFlagRooted = 0x01,  // held by a native root
    kFlagNothingToTrace = 0x02,
    kFlagRemembered = 0x04,  // has been put into a remembered set (it may have left it since)
    kFlagDropPending = 0x08,  // a holder the running collection found to hold nothing young
};

class TracedGCBase : public TaggedBase {
public:
    static constexpr const char* kTypeName = "TracedGCBase";

    explicit TracedGCBase(uint8_t kind);
    // An object outside every collector's table (objectIndex -1): its maker owns its memory.
    struct OutsideTable {};
    TracedGCBase(uint8_t kind, OutsideTable);
    virtual ~TracedGCBase();
    virtual void Trace() = 0;

    TracedGCBase(const TracedGCBase&) = delete;
    TracedGCBase& operator=(const TracedGCBase&) = delete;

    // Traced objects live in the cell pool; deleting one through the base gives its own size.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    uint8_t kind;
    uint8_t generation = 0;
    uint8_t flags = 0;
    // Which collector made the object (0: none). Marking tells this collector's objects from others'
    // by the header it reads anyway, instead of by a look into the object table.
    uint16_t heapTag = 0;
    uint32_t markStamp;
    int32_t objectIndex;
};

template <class T>
uint16_t TypeIdOf();

// Declares a tagged class: TaggedInherit<Self, Base, FixedId>. The id is registered on first
// request (bases first), under Self's kTypeName or the nearest one declared along its bases.
// The constructor writes Self's id into the header once the base constructors have run.
template <class Self, class Base, uint16_t FixedId = 0>
class TaggedInherit : public Base {
public:
    template <class... Args>
    explicit TaggedInherit(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->typeId = StaticTypeId();
    }

    static uint16_t StaticTypeId();
};

class TaggedId;

template <class T>
uint16_t TypeIdOf() {
    if constexpr (std::is_same_v<T, TaggedBase> || std::is_same_v<T, TracedGCBase>)
        return 0;
    else
        return T::StaticTypeId();
}

template <class Self, class Base, uint16_t FixedId>
uint16_t TaggedInherit<Self, Base, FixedId>::StaticTypeId() {
    // Function-local static: one thread registers, concurrent first users wait.
    static const uint16_t id = [] {
        uint16_t out = 0;
        RegisterTypeId(&out, TypeIdOf<Base>(), Self::kTypeName, FixedId, std::is_base_of_v<TaggedId, Self>);
        return out;
    }();
    return id;
}

class TaggedGC : public TaggedInherit<TaggedGC, TracedGCBase> {
public:
    static constexpr const char* kTypeName = "TaggedGC";
    using TaggedInherit::TaggedInherit;
};

class GCLeaf : public TaggedInherit<GCLeaf, TaggedGC> {
public:
    static constexpr const char* kTypeName = "GCLeaf";
    using TaggedInherit::TaggedInherit;
};

// Objects that scripts address through tagged-id handles (layers, layer elements, panel nodes).
class TaggedId : public TaggedInherit<TaggedId, TaggedBase> {
public:
    using TaggedInherit::TaggedInherit;
};

class TWTaggedId : public TaggedInherit<TWTaggedId, TaggedId> {
public:
    using TaggedInherit::TaggedInherit;
};

}  // namespace tw
