/*
 * Makes the records that property slots hold for accessors and for built-ins not yet read. A
 * record made from natives starts with bare function pointers, and AccessorFunctions turns each
 * into a function object when it is first asked for; a record made from function objects holds
 * them from the start. Binding pairs an indexed accessor with the object it was read from, so that
 * the later element access knows its target. Wherever a record takes a reference to a heap object,
 * a write barrier goes with it, and Trace marks the same references.
 */
#include "twvm/Accessor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "twvm/Atoms.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// "get x" / "set x", cut to 127 bytes. Function objects keep their name as a pointer, so the text is
// interned: the atom table keeps it for the life of the VM.
const char* AccessorName(const char* prefix, const char* name) {
    // Joined by hand: formatting the text was a third of an accessor's start-up cost.
    char buffer[128];
    const size_t prefixLength = std::strlen(prefix);
    // One byte is held back for the terminator. After "get" and the space, 123 bytes are left for
    // the name.
    size_t length = std::min(prefixLength, sizeof buffer - 1);
    std::memcpy(buffer, prefix, length);
    if (length < sizeof buffer - 1) buffer[length++] = ' ';
    // A null name counts as empty, and the test below then keeps memcpy from being given the null
    // pointer.
    const size_t nameLength = name ? std::min(std::strlen(name), sizeof buffer - 1 - length) : 0;
    if (nameLength) std::memcpy(buffer + length, name, nameLength);
    buffer[length + nameLength] = 0;
    return AtomName(InternAtom(buffer));
}

// Either function may be null; the record then reports that it has no getter or no setter.
twval MakeRecord(CScriptRef* getter, CScriptRef* setter, bool indexed) {
    if (indexed) return BoxLeaf(new VXIndexedAccessor(getter, setter));
    return BoxLeaf(new VXAccessor(getter, setter));
}
}  // namespace

void AccessorFunctions::Store(TracedGCBase* owner, CScriptRef* g, CScriptRef* s) {
    if (g) GCWriteBarrier(owner, g);
    if (s) GCWriteBarrier(owner, s);
    getter = g;
    setter = s;
}

// The native pointers and the name are not heap objects, so only the two function objects are
// marked.
void AccessorFunctions::Trace() {
    GCMarkObject(getter);
    GCMarkObject(setter);
}

// Runs only while nativeGetter is set. Clearing it at the end makes later requests return the same
// function object instead of a new one each time.
void AccessorFunctions::MakeGetter(TracedGCBase* owner) {
    CScriptRef* made = NewNativeFunction(nativeGetter, 0, false, AccessorName("get", name));
    GCWriteBarrier(owner, made);
    getter = made;
    nativeGetter = nullptr;
}

void AccessorFunctions::MakeSetter(TracedGCBase* owner) {
    CScriptRef* made = NewNativeFunction(nativeSetter, 1, false, AccessorName("set", name));
    GCWriteBarrier(owner, made);
    setter = made;
    nativeSetter = nullptr;
}

VXAccessor::VXAccessor(CScriptRef* getter, CScriptRef* setter) : TaggedInherit(kTracedOther) {
    functions.Store(this, getter, setter);
}

// No barrier is needed here: the record refers to no heap object until MakeGetter or MakeSetter
// stores one, and those run the barrier themselves.
VXAccessor::VXAccessor(NativeFunction getter, NativeFunction setter, const char* name)
    : TaggedInherit(kTracedOther), functions{.nativeGetter = getter, .nativeSetter = setter, .name = name} {}

void VXAccessor::Trace() { functions.Trace(); }

VXIndexedAccessor::VXIndexedAccessor(CScriptRef* getter, CScriptRef* setter) : TaggedInherit(kTracedOther) {
    functions.Store(this, getter, setter);
}

VXIndexedAccessor::VXIndexedAccessor(NativeFunction getter, NativeFunction setter, const char* name)
    : TaggedInherit(kTracedOther), functions{.nativeGetter = getter, .nativeSetter = setter, .name = name} {}

void VXIndexedAccessor::Trace() { functions.Trace(); }

VXBoundIndexedAccessor::VXBoundIndexedAccessor(twval owner, VXIndexedAccessor* accessor)
    : TaggedInherit(kTracedOther), owner(owner), accessor(accessor) {
    WriteBarrierValue(this, owner);
    GCWriteBarrier(this, accessor);
}

// The owner is marked as well, since this record may be the last thing that refers to it before
// the element access.
void VXBoundIndexedAccessor::Trace() {
    GCMarkValue(owner);
    GCMarkObject(accessor);
}

// Any value other than an indexed accessor passes through unchanged, and so does the record when
// `object` is not an object. Each binding makes a new record, because the shared accessor cannot
// remember which object it was read from.
twval BindIndexedAccessor(twval object, twval v) {
    VXIndexedAccessor* accessor = ValueAs<VXIndexedAccessor>(v);
    if (!accessor) return v;
    const VXObjectBase* o = ValueToObjectOrNull(object);
    if (!o || o == CurrentThread().globalObject) return v;
    return BoxLeaf(new VXBoundIndexedAccessor(object, accessor));
}

// UINT16_MAX until the first lazy record is made. Relaxed order is enough, as the id stands alone
// and no other data is published through it.
std::atomic<uint16_t> gLazyNativeTypeId{UINT16_MAX};

VXLazyNative::VXLazyNative(NativeFunction function, uint32_t length, const char* name)
    : TaggedInherit(kTracedOther), function(function), length(length), name(name) {
    // Every VM thread registers built-ins; they all store the same id.
    if (gLazyNativeTypeId.load(std::memory_order_relaxed) != typeId)
        gLazyNativeTypeId.store(typeId, std::memory_order_relaxed);
}

VXLazyNative::VXLazyNative(OutsideTable outside, NativeFunction function, uint32_t length, const char* name)
    : TaggedInherit(kTracedOther, outside), function(function), length(length), name(name) {
    // Reading first avoids a write to memory shared between threads for every one of the thousands
    // of records.
    if (gLazyNativeTypeId.load(std::memory_order_relaxed) != typeId)
        gLazyNativeTypeId.store(typeId, std::memory_order_relaxed);
}

twval NewLazyNativeValue(NativeFunction function, uint32_t length, const char* name) {
    GCHeap* heap = gGCHeap;
    // Without a collector there are no kept cells, so the record is allocated in the ordinary way.
    if (!heap) return BoxLeaf(new VXLazyNative(function, length, name));
    void* cell = heap->AllocateKeptCell(sizeof(VXLazyNative));
    auto* lazy = ::new (cell) VXLazyNative(TracedGCBase::OutsideTable{}, function, length, name);
    // Marked by its own collector like any leaf, and held by old objects without a remembered entry.
    lazy->heapTag = heap->Tag();
    lazy->generation = kGenerationCount - 1;
    // The record holds only a native pointer, a length and a name, so its Trace has nothing to
    // mark.
    lazy->flags |= kFlagNothingToTrace;
    return BoxLeaf(lazy);
}

// The value must hold a lazy record, for the cast does not check it. The slot is not changed here:
// the caller has to store the function, or the next read would make a different one.
CScriptRef* MakeLazyNative(const twval& record) {
    const auto* lazy = static_cast<const VXLazyNative*>(ValuePointer(record));
    return NewNativeFunction(lazy->function, lazy->length, false, lazy->name);
}

}  // namespace tw

namespace tw {

twval NewAccessorValue(NativeFunction getter, NativeFunction setter, const char* name, bool indexed) {
    if (indexed) return BoxLeaf(new VXIndexedAccessor(getter, setter, name));
    return BoxLeaf(new VXAccessor(getter, setter, name));
}

twval NewDirectAccessorValue(NativeFunction getter, DirectGetter directGetter, NativeFunction setter,
                             DirectSetter directSetter, const char* name) {
    const twval value = NewAccessorValue(getter, setter, name, false);
    // The cast holds because indexed is false above, which always gives a VXAccessor.
    auto* record = static_cast<VXAccessor*>(ValuePointer(value));
    // A direct entry without its native is dropped, so that it cannot answer for a getter the
    // record says it lacks.
    record->directGetter = getter ? directGetter : nullptr;
    record->directSetter = setter ? directSetter : nullptr;
    return value;
}

// These functions are made at once, because AccessorFunctions can put off only plain
// NativeFunction pointers. A null native stays a null function.
twval NewAccessorValueForRecordNatives(RecordNativeFunction getter, RecordNativeFunction setter, const char* name,
                                       bool indexed) {
    CScriptRef* g = getter ? NewRecordNativeFunction(getter, 0, false, AccessorName("get", name)) : nullptr;
    CScriptRef* s = setter ? NewRecordNativeFunction(setter, 1, false, AccessorName("set", name)) : nullptr;
    return MakeRecord(g, s, indexed);
}

}  // namespace tw
