// Reading methods, calling and constructing functions, species constructors, and moving values
// between lists and array-likes: the operations the built-in objects share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "twvm/Tagged.h"
#include "twvm/Value.h"

namespace tw {

class VXObjectBase;
class CScriptRef;

// ---- object and method access ----

// [[Get]] with the object itself as the receiver.
twval JS_Get(VXObjectBase* object, uint32_t atom);
// The method named by the atom on the value's object form: undefined when it is undefined or null,
// else it must be a function.
twval JS_GetMethod(const twval& value, uint32_t atom);
// Calls the value's method with the value itself (not its wrapper object) as this.
twval JS_Invoke(const twval& value, uint32_t atom, int32_t argc, twval* argv);
bool JS_IsExtensible(VXObjectBase* object);
bool JS_IsNumber(const twval& value);

// ---- functions and construction ----

bool JS_IsConstructor(const twval& value);
// Runs F's construct hook; callers check JS_IsConstructor first. An unset new target means F.
twval JS_Construct(const twval& f, const twval& newTarget, int32_t argc, twval* argv);
twval JS_SpeciesConstructor(VXObjectBase* o, const twval& defaultConstructor);
// C's "prototype" when it is an object, else the default.
VXObjectBase* JS_GetPrototypeFromConstructor(const twval& constructor, VXObjectBase* defaultPrototype);
// A new ordinary object inheriting from the constructor's prototype, with one undefined own
// property per internal-slot name.
VXObjectBase* OrdinaryCreateFromConstructor(const twval& constructor, VXObjectBase* defaultPrototype,
                                            std::initializer_list<const char*> slots);
// The same with a given prototype; null means no prototype.
VXObjectBase* ObjectCreateWithSlots(VXObjectBase* prototype, std::initializer_list<const char*> slots);
// A copy of the function whose this is always `self`.
CScriptRef* NewBoundMethod(const twval& self, CScriptRef* function);
// Names F after the key: prefix + key text, or prefix + "[description]" for a symbol.
void SetFunctionName(CScriptRef* f, const twval& key, const char* prefix);

// ---- lists and arrays ----

// A growable list of script values that the collector traces (the per-call value lists of the
// promise combinators live in one).
class ECMAList : public TaggedInherit<ECMAList, TaggedGC> {
public:
    static constexpr const char* kTypeName = "ECMAList";

    ECMAList();
    void Trace() override;

    static ECMAList* Create();
    // A new script array value holding the list's values in order.
    static twval CreateArrayFromList(const ECMAList* list);

    std::vector<twval> values;
};

// A new script array value holding the values in order.
twval CreateArrayFromList(const std::vector<twval>& values);
twval CreateArrayFromValues(int32_t count, const twval* values);
// The value's "length" as an integer clamped to 0 ... 2^53 - 1.
int64_t JS_LengthOfArrayLike(const twval& value);
// The most arguments a call made from a list may pass (apply, spread calls, Reflect): a longer list
// raises the RangeError "too many arguments" before anything is allocated for it.
constexpr int64_t kMaxArgumentListLength = int64_t{1} << 20;

// The elements 0 ... length - 1 of an array-like object. With a list of allowed value kinds, an
// element of another kind raises a TypeError; a length above kMaxArgumentListLength a RangeError.
void JS_CreateListFromArrayLike(std::vector<twval>& out, const twval& value,
                                const std::vector<uint8_t>* allowedKinds = nullptr);

// Detaches an ArrayBuffer object: its data goes and its byte length reads 0.
void DetachArrayBuffer(VXObjectBase* buffer);

}  // namespace tw
