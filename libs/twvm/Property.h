// Property records: the attribute byte, the descriptor record and the slot cache.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class ObjectShape;
class VXObjectBase;
struct ObjectOps;

// Attribute byte: three flags and a "present" bit for each.
enum PropertyAttributes : uint8_t {
    kAttrEnumerable = 0x01,
    kAttrConfigurable = 0x02,
    kAttrWritable = 0x04,
    kAttrEnumerablePresent = 0x10,
    kAttrConfigurablePresent = 0x20,
    kAttrWritablePresent = 0x40,
};

// The bytes in use.
constexpr uint8_t kAttrDefault = 119;           // enumerable, configurable, writable; ordinary stores
constexpr uint8_t kAttrHidden = 118;            // configurable, writable, not enumerable
constexpr uint8_t kAttrConfigurableOnly = 114;  // "length" and "name" of functions
constexpr uint8_t kAttrLocked = 112;            // nothing, all present
constexpr uint8_t kAttrBuiltinMethod = 102;     // configurable, writable; enumerable not present
constexpr uint8_t kAttrBuiltinAccessor = 34;    // configurable only, only [[Configurable]] present
constexpr uint8_t kAttrEnumerableOnly = 17;
constexpr uint8_t kAttrRegistration = 0;

// Kind byte of a descriptor.
enum DescriptorKind : uint8_t {
    kDescResolved = 0x01,
    kDescHasSet = 0x02,
    kDescHasGet = 0x04,
    kDescHasValue = 0x08,
};

class VXAccessor;

struct PropertyDescriptor {
    twval value = kUndefined;  // for an accessor property: a VXAccessor leaf
    uint8_t attributes = 0;
    uint8_t kind = 0;  // 0 until resolved
    uint8_t absent = 0;

    static PropertyDescriptor Absent() { return PropertyDescriptor{kUndefined, 0, 0, 1}; }
    static PropertyDescriptor Data(twval v, uint8_t attributes) { return PropertyDescriptor{v, attributes, 0, 0}; }

    // Computes the kind bits from the value, once.
    void ResolveKind();
    bool HasGetter();
    bool HasSetter();
    bool HasValue();
    bool Enumerable() const { return attributes & kAttrEnumerable; }
    bool Configurable() const { return attributes & kAttrConfigurable; }
    bool Writable() const { return attributes & kAttrWritable; }
};

// The accessor record a descriptor value holds, directly or in an object's native slot.
VXAccessor* DescriptorAccessor(const twval& value);

// Where an own data property lives, for inline caches. Reads also remember a hit one or two
// prototypes up (methods on a class prototype, or on its parent class's): it holds while the
// receiver has the remembered shape, its chain passes through the remembered objects, and each of
// them still has its remembered shape. Shapes do not record the prototype, so the chain is
// compared object by object.
struct PropertySlotCache {
    ObjectShape* shape = nullptr;
    int32_t slot = -1;
    // The shape's layout version when the slot was remembered: a dictionary keeps its pointer while
    // a removal moves its slots, and a new dictionary may reuse a freed one's address.
    uint64_t version = 0;
    int32_t protoSlot = -1;
    ObjectShape* protoReceiverShape = nullptr;
    const ObjectOps* protoReceiverOps = nullptr;  // exotic objects never share a hit
    VXObjectBase* protoMiddle = nullptr;  // null for a hit on the receiver's own prototype
    ObjectShape* protoMiddleShape = nullptr;
    VXObjectBase* protoHolder = nullptr;
    ObjectShape* protoHolderShape = nullptr;
    uint64_t protoHolderVersion = 0;  // the holder's layout version (dictionaries)
    // A data member of String.prototype that a string receiver read at this site (so the key is
    // no unit position): the prototype's layout then and the member's slot, for the interpreter to
    // read it in place while that layout lasts.
    ObjectShape* stringMemberShape = nullptr;
    uint64_t stringMemberVersion = 0;
    int32_t stringMemberSlot = -1;
};

}  // namespace tw
