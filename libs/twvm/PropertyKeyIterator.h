// Property key enumeration: the own keys of an object in property order, then the indices of its
// script-array storage, and on request the keys of its prototypes that nothing below shadows.
// for-in, object rest, [[OwnPropertyKeys]] and the key-listing built-ins all go through it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class TracedGCBase;
class VXObjectBase;

// Which names an enumeration lists; any other value lists no name.
enum PropertyKeyKinds : uint32_t {
    kStringKeys = 0,
    kSymbolKeys = 1,
    kAllKeys = 2,
};

// Attribute masks: 0 lists every key, otherwise a key whose attribute byte shares a bit with the mask.
constexpr uint32_t kListAllKeys = 0;
constexpr uint32_t kListEnumerableKeys = 1;

class PropertyKeyIterator {
public:
    enum Phase : uint32_t { kNamedKeys = 0, kElements = 1, kFinished = 2 };

    PropertyKeyIterator() = default;
    PropertyKeyIterator(const PropertyKeyIterator&) = delete;
    PropertyKeyIterator& operator=(const PropertyKeyIterator&) = delete;

    // Starts over on the object (a proxy is replaced by its target), without the prototype walk.
    void Init(VXObjectBase* object, uint32_t attributeMask, uint32_t keyKinds);
    // The next key as a string value (a symbol key as its atom's name); false once all are listed.
    bool Next(twval* key);
    // Marks every object this state and its prototype links refer to.
    void Trace() const;

    VXObjectBase* object = nullptr;
    uint32_t phase = kFinished;
    // The next name in `names`, or the next element index.
    uint64_t position = 0;
    uint32_t attributeMask = kListAllKeys;
    uint32_t keyKinds = kStringKeys;
    uint8_t walkPrototypes = 0;
    uint8_t showInternal = 0;
    // At a prototype level: the object whose enumeration this is; keys its chain has below this
    // level are shadowed. Null at the bottom.
    VXObjectBase* receiver = nullptr;
    std::unique_ptr<PropertyKeyIterator> next;
    // The object's own names when its enumeration began. A name deleted since is skipped, so
    // deleting keys while the enumeration runs never makes it miss another one; names added since
    // are not listed.
    std::vector<uint32_t> names;
    // The traced object that keeps this state (null for a state on the native stack): every object
    // the state comes to refer to is passed through the write barrier with it.
    TracedGCBase* owner = nullptr;

private:
    struct Candidate {
        uint32_t atom;       // a named key
        uint8_t attributes;  // the named key's attribute byte
        bool isElement;
        uint64_t index;  // an element index
    };
    bool NextCandidate(Candidate* out);
    bool IsShadowed(uint32_t atom) const;
};

// The native side of a for-in enumeration, so that a script value can carry one. The state lists
// enumerable string keys; the for-in intrinsic switches the prototype walk on.
class JSIteratorObjectData : public TaggedInherit<JSIteratorObjectData, OwnedData> {
public:
    static constexpr const char* kTypeName = "PropertyKeyIterator";

    explicit JSIteratorObjectData(VXObjectBase* object);
    void TraceChildren() override;

    PropertyKeyIterator state;
};

// The enumeration data of a value (the data itself, or an object standing for it), or null.
JSIteratorObjectData* ValueToIteratorData(const twval& value);

}  // namespace tw
