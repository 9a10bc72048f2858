// Iteration: enumerating an object's property keys (for-in, object rest, the key-listing
// built-ins) and the iteration protocol (iterator records, stepping, closing, completion records).
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// ---- the iteration protocol ----

// Iterator records are ordinary objects with "[[Iterator]]", "[[NextMethod]]" and "[[Done]]".
constexpr int32_t kIteratorHintSync = 0;
constexpr int32_t kIteratorHintAsync = 1;

// A new iterator record over the object's iterator; `method` unset means look up @@iterator
// (or @@asyncIterator for the async hint).
VXObjectBase* JS_GetIterator(const twval& object, int32_t hint, const twval& method = kUnset);
// The iterator's result object; a result that is not an object raises.
twval JS_IteratorNext(VXObjectBase* record, const twval& value = kUndefined);
// The result object, or false once the iterator is done.
twval JS_IteratorStep(VXObjectBase* record);
twval JS_IteratorValue(const twval& result);
bool JS_IteratorComplete(const twval& result);
// Calls the iterator's "return"; gives back the completion, or throws (see the definition).
twval JS_IteratorClose(VXObjectBase* record, const twval& completion);
void JS_IterableToList(std::vector<twval>& out, const twval& object, const twval& method);
twval JS_AddEntriesFromIterable(VXObjectBase* target, const twval& iterable, const twval& adder);
VXObjectBase* CreateAsyncFromSyncIterator(VXObjectBase* syncRecord);
// A new { done, value } object.
twval CreateIterResultObject(const twval& value, bool done);

// Completion records: ordinary objects with "[[Type]]", "[[Value]]" and "[[Target]]".
twval NewThrowCompletion(const twval& thrown);
twval NewTypeErrorThrowCompletion(const char* message);
bool JS_IsAbruptCompletion(const twval& value);
bool IsAbruptCompletionObject(VXObjectBase* object);
// Object values and native-data values.
bool JS_IsObject(const twval& value);

// The intrinsics that compiled for-in, for-of and rest code calls, defined on the global object.
void RegisterIterationIntrinsics(VXObjectBase* global);

}  // namespace tw
