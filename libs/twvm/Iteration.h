// The iteration protocol (iterator records, stepping, closing, completion records, iterator
// results) and the intrinsics that compiled for-in, for-of and rest code calls. Key enumeration
// itself is PropertyKeyIterator.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// ---- the iteration protocol ----

// The names of iterator records, completion records and iterator results, interned once when the
// VM starts (by the iterator prototypes' init).
struct IterationAtoms {
    uint32_t iterator;            // "[[Iterator]]"
    uint32_t nextMethod;          // "[[NextMethod]]"
    uint32_t done;                // "[[Done]]"
    uint32_t type;                // "[[Type]]"
    uint32_t value;               // "[[Value]]"
    uint32_t target;              // "[[Target]]"
    uint32_t syncIteratorRecord;  // "[[SyncIteratorRecord]]"
    uint32_t resultDone;          // "done"
    uint32_t resultValue;         // "value"
    uint32_t next;                // "next"
    uint32_t returnName;          // "return"
    uint32_t throwName;           // "throw"
};
extern IterationAtoms gIterationAtoms;
void InitIterationAtoms();

// The shape of the records JS_GetIterator makes: "[[Iterator]]", "[[NextMethod]]" and "[[Done]]"
// in slots 0, 1 and 2. The for-of step reads a record of this shape by slot.
class ObjectShape;
extern ObjectShape* gIteratorRecordShape;
// The tree shape an ordinary object has after the atoms were stored in order with attribute byte 119.
ObjectShape* ShapeOfPlainProperties(std::initializer_list<uint32_t> atoms);
// A new ordinary object (prototype Object.prototype) with the properties of such a shape, holding
// `values` in slot order: what storing them one by one makes, without the lookups.
VXObjectBase* NewObjectOfPlainShape(ObjectShape* shape, std::initializer_list<twval> values);

// The [[Type]] of a throw completion.
constexpr int32_t kCompletionThrow = 4;

// Iterator records are ordinary objects with "[[Iterator]]", "[[NextMethod]]" and "[[Done]]".
constexpr int32_t kIteratorHintSync = 0;
constexpr int32_t kIteratorHintAsync = 1;

// A new iterator record over the object's iterator; `method` unset (or undefined) means look up
// @@iterator, or for the async hint @@asyncIterator and failing that an async-from-sync iterator
// over @@iterator.
VXObjectBase* JS_GetIterator(const twval& object, int32_t hint, const twval& method = kUnset);
// The iterator's result object; a result that is not an object raises. An undefined value is
// passed as no argument.
// With `collecting`, the collector may run inside "next" (see InvokeFunctionCollecting).
twval JS_IteratorNext(VXObjectBase* record, const twval& value = kUndefined, bool collecting = false);
// The result object, or false once the iterator is done.
twval JS_IteratorStep(VXObjectBase* record);
// The result's own "value" (unset when it has none) and ToBoolean of its own "done" (which raises
// "Variable is undefined" when it has none).
twval JS_IteratorValue(const twval& result);
bool JS_IteratorComplete(const twval& result);
// Calls the iterator's "return". The completion comes back unchanged, a throw completion included,
// when there is no "return" or it completes normally; when "return" throws (or gives no object),
// the completion's thrown value is thrown, or for a normal completion what "return" threw.
twval JS_IteratorClose(VXObjectBase* record, const twval& completion);
// Appends the values the iterable yields (method as for JS_GetIterator). With `collecting`, "next"
// may collect; the caller holds the object and the method, and `out` is held meanwhile.
void JS_IterableToList(std::vector<twval>& out, const twval& object, const twval& method, bool collecting = false);
// Calls the adder (this = target) with the "0" and "1" of each entry the iterable yields; an
// entry that fails closes the iterator. Returns the target.
twval JS_AddEntriesFromIterable(VXObjectBase* target, const twval& iterable, const twval& adder,
                                bool collecting = false);
VXObjectBase* CreateAsyncFromSyncIterator(VXObjectBase* syncRecord);
// A new { done, value } object.
twval CreateIterResultObject(const twval& value, bool done);

// Completion records: ordinary objects with "[[Type]]", "[[Value]]" and "[[Target]]". A value is
// abrupt when it has an own "[[Type]]" other than 0 (normal) and 3 (return).
twval NewThrowCompletion(const twval& thrown);
twval NewTypeErrorThrowCompletion(const char* message);
bool JS_IsAbruptCompletion(const twval& value);
bool IsAbruptCompletionObject(VXObjectBase* object);
// Object values and native-data values.
bool JS_IsObject(const twval& value);

// The intrinsics that compiled for-in, for-of and rest code calls, defined on the global object.
void RegisterIterationIntrinsics(VXObjectBase* global);

}  // namespace tw
