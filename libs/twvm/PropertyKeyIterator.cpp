/*
 * Enumerates an object's property keys one at a time, named keys first and then elements, and on
 * request continues up the prototype chain. Init takes a snapshot of the named atoms and picks the
 * first phase; Next pulls candidates from NextCandidate, filters them and boxes the key it
 * returns. Once an object is exhausted, Next hands over to a nested iterator for the prototype,
 * which leaves out keys that an object nearer the start of the chain already has.
 */
#include "twvm/PropertyKeyIterator.h"

#include <cstring>
#include <optional>
#include <string>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Heap.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Shape.h"

namespace tw {

namespace {

// Elements list as this attribute byte whatever their storage reports, so every mask in use
// matches them.
constexpr uint8_t kElementKeyAttributes = 119;

bool AtomPassesKinds(uint32_t atom, uint32_t kinds) {
    switch (kinds) {
        case kStringKeys: return !AtomIsSymbol(atom);
        case kSymbolKeys: return AtomIsSymbol(atom);
        case kAllKeys: return true;
        // `kinds` is compared as a whole value, not bit by bit, so an unknown one lists nothing.
        default: return false;
    }
}

// Element indices are string keys.
bool KindsListElements(uint32_t kinds) { return kinds == kStringKeys || kinds == kAllKeys; }

bool IsInternalName(const char* name) { return name[0] == '[' && name[1] == '[' && name[2] != '\0'; }

// A proxy is enumerated through its target, its own "[[ProxyTarget]]", and a chain of proxies
// through the last target.
VXObjectBase* EnumerationTarget(VXObjectBase* o) {
    std::optional<uint32_t> target = LookupAtom("[[ProxyTarget]]");
    // Without an atom for the name, no object can have it as a key.
    if (!target) return o;
    while (o->HasOwnPropertyByAtom(*target)) o = ExpectObject(o->GetPropertyByAtom(*target), "expected object");
    return o;
}

VXArray* ElementStorage(VXObjectBase* o) { return ValueAs<VXArray>(o->nativeSlot); }

twval IndexKey(uint64_t index) { return BoxStdString(std::to_string(index)); }

}  // namespace

void PropertyKeyIterator::Init(VXObjectBase* o, uint32_t mask, uint32_t kinds) {
    object = EnumerationTarget(o);
    // A String object makes its index keys on the first listing.
    MaterializeIfStringObject(object);
    if (owner) GCWriteBarrier(owner, object);
    attributeMask = mask;
    keyKinds = kinds;
    // Init clears the options, so a caller sets them afterwards, as Next does for its link.
    walkPrototypes = 0;
    showInternal = 0;
    receiver = nullptr;
    next.reset();
    names = object->OwnAtoms();
    position = 0;
    phase = kNamedKeys;
    if (names.empty() && !ElementStorage(object)) phase = kFinished;
}

bool PropertyKeyIterator::NextCandidate(Candidate* out) {
    if (phase == kNamedKeys) {
        while (position < names.size()) {
            uint32_t atom = names[position++];
            ObjectShape::Lookup found = object->shape->Find(atom);
            if (!found.found) continue;  // deleted since the enumeration began
            // Below 16 no present bit is set: a registration entry (0) is skipped, while an
            // enumerable-only one (17) passes.
            if (found.attributes < 16 || (found.attributes & 0x08) || !AtomPassesKinds(atom, keyKinds)) continue;
            *out = Candidate{atom, found.attributes, false, 0};
            return true;
        }
        // Swapping with a temporary frees the snapshot's memory, which clear() would keep. From
        // here on `position` is an element index, not a place in `names`.
        std::vector<uint32_t>().swap(names);
        position = 0;
        phase = ElementStorage(object) ? kElements : kFinished;
    }
    if (phase == kElements) {
        // The storage and its length are read anew on each step: the array may grow, shrink or
        // turn sparse between two keys.
        VXArray* array = ElementStorage(object);
        if (array && KindsListElements(keyKinds)) {
            const uint64_t length = array->Length();
            if (!array->IsSparse()) {
                if (position < length) {
                    *out = Candidate{0, kElementKeyAttributes, true, position++};
                    return true;
                }
            } else {
                // Sparse storage lists its present elements, in index order.
                uint64_t index;
                // With elements at 2 and 7 and `position` 3, this yields 7 and the next search
                // starts at 8.
                if (array->sparse.NextAtOrAbove(position, &index) && index < length) {
                    position = index + 1;
                    *out = Candidate{0, kElementKeyAttributes, true, index};
                    return true;
                }
            }
        }
        phase = kFinished;
    }
    return false;
}

bool PropertyKeyIterator::IsShadowed(uint32_t atom) const {
    // Checks the objects from the receiver up to, but not including, the one being listed. A
    // non-enumerable own property shadows too, since only its presence is tested.
    for (VXObjectBase* p = receiver; p && p != object; p = ValueToObjectOrNull(p->prototype)) {
        PropertyDescriptor own;
        p->ops->getOwnProperty(&own, p, atom, nullptr);
        if (!own.absent) return true;
    }
    return false;
}

bool PropertyKeyIterator::Next(twval* key) {
    Candidate c;
    while (phase != kFinished && NextCandidate(&c)) {
        if (c.isElement) {
            if (receiver && IsShadowed(InternAtom(std::to_string(c.index).c_str()))) continue;
            *key = IndexKey(c.index);
            return true;
        }
        const char* name = AtomName(c.atom);
        if (!showInternal && IsInternalName(name)) continue;
        // One shared bit is enough: mask 1 accepts attributes 17 and rejects 118. A zero mask
        // accepts all.
        if (attributeMask != 0 && !(attributeMask & c.attributes)) continue;
        if (receiver && IsShadowed(c.atom)) continue;
        *key = BoxCString(name);
        return true;
    }
    if (!walkPrototypes) return false;
    if (!next) {
        VXObjectBase* prototype = ValueToObjectOrNull(object->prototype);
        if (!prototype) return false;
        auto link = std::make_unique<PropertyKeyIterator>();
        link->owner = owner;
        link->Init(prototype, attributeMask, keyKinds);
        link->walkPrototypes = 1;
        // Later links pass on the first object, so shadow checks start at the bottom of the chain
        // however deep the link is.
        link->receiver = receiver ? receiver : object;
        next = std::move(link);
    }
    if (next->Next(key)) return true;
    // A caller has to stop at the first false: with the link gone, another call would list the
    // prototypes again.
    next.reset();
    return false;
}

void PropertyKeyIterator::Trace() const {
    // The links are not heap objects of their own, so the outermost iterator marks for the whole
    // chain.
    for (const PropertyKeyIterator* s = this; s; s = s->next.get()) {
        if (s->object) GCMarkObject(s->object);
        if (s->receiver) GCMarkObject(s->receiver);
    }
}

JSIteratorObjectData::JSIteratorObjectData(VXObjectBase* o) {
    // Has to precede Init, which reports the stored object to the write barrier only when there is
    // an owner.
    state.owner = this;
    state.Init(o, kListEnumerableKeys, kStringKeys);
}

void JSIteratorObjectData::TraceChildren() { state.Trace(); }

JSIteratorObjectData* ValueToIteratorData(const twval& value) { return ValueAs<JSIteratorObjectData>(value); }

}  // namespace tw
