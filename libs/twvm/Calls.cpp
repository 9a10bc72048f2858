/*
 * Carries out the property reads, calls, object creation and list building that built-in objects
 * share, mostly as thin layers over OpGet, InvokeFunction and a function's construct hook. OpGet
 * can give the unset value, so code that compares or stores a result passes it through
 * UnsetToUndefined first. Creation runs in a chain: the prototype is taken from the constructor,
 * an empty object gets it, then its slots are defined as own properties. Errors leave through
 * RaiseScriptError, and the code after such a call relies on it not returning.
 */
#include "twvm/Calls.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/ElementAccess.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"

namespace tw {

namespace {

// The largest integer n for which n and n + 1 are both exact as doubles.
constexpr int64_t kMaxSafeInteger = (int64_t{1} << 53) - 1;

// A function object itself (no native-slot indirection), as construction requires.
CScriptRef* FunctionObjectOrNull(const twval& v) {
    VXObjectBase* o = ValueToObjectOrNull(v);
    if (!o || !o->IsOfType(CScriptRef::StaticTypeId())) return nullptr;
    return static_cast<CScriptRef*>(o);
}

// For example, -5 becomes 0 and 2^60 becomes 2^53 - 1.
int64_t ClampLength(int64_t n) { return std::clamp<int64_t>(n, 0, kMaxSafeInteger); }

// Slots are own properties keyed by their interned name, so they can later be read and overwritten
// like other properties.
void DefineSlots(VXObjectBase* o, std::initializer_list<const char*> slots) {
    for (const char* name : slots) o->PutOwnProperty(InternAtom(name), kUndefined, kAttrDefault);
}

}  // namespace

twval JS_Get(VXObjectBase* object, uint32_t atom) { return object->OpGet(atom); }

twval JS_GetMethod(const twval& value, uint32_t atom) {
    // A string's wrapper owns only its length and unit positions, so a method named by a symbol
    // (a pattern's split or replace) comes from String.prototype's chain: read there without
    // making the wrapper while the chain holds plain data properties.
    twval f;
    VXObjectBase* stringPrototype = gIntrinsics.stringPrototype;
    // The value in f is kept only when PlainDataRead succeeds; if a test fails, the general lookup
    // on the wrapper overwrites it.
    if (!(stringPrototype && ValueIsString(value) && AtomIsSymbol(atom) && IsPlainObject(stringPrototype) &&
          PlainDataRead(stringPrototype, atom, &f)))
        f = ES_ToObject(value)->OpGet(atom);
    f = UnsetToUndefined(f);
    if (ValueIsNullish(f)) return kUndefined;
    if (!ValueToFunction(f)) RaiseScriptError(kTypeError, "ES2020 - 7.3.10 - Function not a callable value");
    return f;
}

twval JS_Invoke(const twval& value, uint32_t atom, int32_t argc, twval* argv) {
    // The value found is not checked here, unlike in JS_GetMethod: InvokeFunction decides what
    // happens when it is not callable.
    twval f = F_JS_ToObject(value)->OpGet(atom);
    return InvokeFunction(value, f, argc, argv);
}

bool JS_IsExtensible(VXObjectBase* object) { return object->OpIsExtensible(); }

bool JS_IsNumber(const twval& value) {
    // Numbers come in three representations, so a test for doubles alone would miss small integers
    // and VXInt64 leaves.
    return ValueIsDouble(value) || ValueIsInt32(value) || ValueIsOfType(value, VXInt64::StaticTypeId());
}

bool JS_IsConstructor(const twval& value) {
    CScriptRef* f = FunctionObjectOrNull(value);
    return f && f->constructHook;
}

twval JS_Construct(const twval& f, const twval& newTarget, int32_t argc, twval* argv) {
    CScriptRef* function = ExpectFunction(f, "Invalid call target");
    // Undefined counts as unset too, so the hook gets f itself as new target in both cases.
    twval target = (newTarget == kUnset || newTarget == kUndefined) ? f : newTarget;
    // The hook is called without a null test, which is why JS_IsConstructor has to hold
    // beforehand.
    return function->constructHook(f, target, argc, argv);
}

twval JS_SpeciesConstructor(VXObjectBase* o, const twval& defaultConstructor) {
    std::optional<uint32_t> constructorAtom = LookupAtom("constructor");
    // Without an atom for the name there is no key to look up, so the default applies.
    if (!constructorAtom) return defaultConstructor;
    twval c = UnsetToUndefined(o->OpGet(*constructorAtom));
    if (c == kUndefined) return defaultConstructor;
    VXObjectBase* cObject = ValueToObjectOrNull(c);
    // Only an undefined constructor selects the default: null or a primitive raises here, whereas
    // a species of null still gives the default below.
    if (!cObject) RaiseScriptError(kTypeError, "ES2020 - 7.3.22 - 4");
    twval s = UnsetToUndefined(cObject->OpGet(gSymbols.species));
    if (ValueIsNullish(s)) return defaultConstructor;
    if (JS_IsConstructor(s)) return s;
    RaiseScriptError(kTypeError, "ES2020 - 7.3.22 - 8");
}

VXObjectBase* JS_GetPrototypeFromConstructor(const twval& constructor, VXObjectBase* defaultPrototype) {
    std::optional<uint32_t> prototypeAtom = LookupAtom("prototype");
    VXObjectBase* c = ValueToObjectOrNull(constructor);
    if (!prototypeAtom || !c) return defaultPrototype;
    VXObjectBase* prototype = ValueToObjectOrNull(c->OpGet(*prototypeAtom));
    return prototype ? prototype : defaultPrototype;
}

VXObjectBase* OrdinaryCreateFromConstructor(const twval& constructor, VXObjectBase* defaultPrototype,
                                            std::initializer_list<const char*> slots) {
    VXObjectBase* prototype = JS_GetPrototypeFromConstructor(constructor, defaultPrototype);
    return ObjectCreateWithSlots(prototype, slots);
}

VXObjectBase* ObjectCreateWithSlots(VXObjectBase* prototype, std::initializer_list<const char*> slots) {
    VXObjectBase* o = NewEmptyObject();
    o->SetPrototypeRaw(prototype ? BoxObject(prototype) : kUnset);
    DefineSlots(o, slots);
    return o;
}

CScriptRef* NewBoundMethod(const twval& self, CScriptRef* function) {
    // The copy takes the binding, so the function passed in keeps its own this.
    CScriptRef* copy = CScriptRef::Clone(function);
    // The barrier tells the collector of the new reference from the copy to self; it belongs with
    // the store below.
    WriteBarrierValue(copy, self);
    copy->boundThis = self;
    return copy;
}

void SetFunctionName(CScriptRef* f, const twval& key, const char* prefix) {
    // An object key is reduced first, since it may turn into a symbol, which is formatted
    // differently from text.
    twval k = F_JS_ToPrimitive(key, kHintString);
    std::string name = prefix;
    if (ValueKind(k) == kKindSymbol) {
        // With prefix "get ", a symbol described as "iterator" gives "get [iterator]", one without
        // a description gives just "get ", and the key 5 gives "get 5".
        VXSymbolBox* symbol = ValueAs<VXSymbolBox>(k);
        if (symbol && !symbol->noDescription) name += "[" + symbol->description + "]";
    } else {
        name += JS_ToString(k)->View();
    }
    f->PutOwnProperty(InternAtom("name"), BoxStdString(std::move(name)), kAttrConfigurableOnly);
}

ECMAList::ECMAList() : TaggedInherit(kTracedOther) {}

void ECMAList::Trace() {
    // Values that only this list refers to stay alive through this marking.
    for (const twval& v : values) GCMarkValue(v);
}

ECMAList* ECMAList::Create() { return new ECMAList(); }

twval ECMAList::CreateArrayFromList(const ECMAList* list) { return tw::CreateArrayFromList(list->values); }

twval CreateArrayFromList(const std::vector<twval>& values) {
    return CreateArrayFromValues(static_cast<int32_t>(values.size()), values.data());
}

twval CreateArrayFromValues(int32_t count, const twval* values) {
    // The array starts at length 0 and grows as each index is set, so a count of 0 gives an empty
    // array.
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    for (int32_t i = 0; i < count; i++) array->Set(i, values[i]);
    return BoxLeaf(array);
}

int64_t JS_LengthOfArrayLike(const twval& value) {
    VXObjectBase* o = ES_ToObject(value);
    return ClampLength(ES_ToInteger(o->OpGet(gAtomLength)));
}

void JS_CreateListFromArrayLike(std::vector<twval>& out, const twval& value, const std::vector<uint8_t>* allowedKinds) {
    // Primitives, strings included, are rejected before ES_ToObject could wrap them.
    if (!ValueIsObjectTag(value) && !ValueIsNativeLeaf(value)) RaiseScriptError(kTypeError, "ES2020 - 7.3.19 - 2");
    VXObjectBase* o = ES_ToObject(value);
    int64_t length = ES_ToInteger(o->OpGet(gAtomLength));
    // Script arrays are read directly: their elements need no atoms.
    VXArray* array = ValueAs<VXArray>(value);
    // Clearing comes after the length is read, so an error up to here leaves the old contents; one
    // raised in the loop leaves the elements gathered so far.
    out.clear();
    if (length <= 0) return;
    if (length > kMaxArgumentListLength) RaiseScriptError(kRangeError, "too many arguments");
    out.reserve(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; i++) {
        twval element = kUndefined;
        if (array) {
            element = UnsetToUndefined(array->Get(static_cast<uint64_t>(i)));
        } else {
            // Looking the index up instead of interning it avoids making atoms for absent
            // elements. With length 3 and only "0" and "2" present, the middle element is
            // undefined.
            std::optional<uint32_t> atom = LookupAtom(std::to_string(i).c_str());
            if (atom) element = UnsetToUndefined(o->OpGet(*atom));
        }
        // The kind is tested after a missing element has become undefined, so a hole passes only
        // if undefined is an allowed kind.
        if (allowedKinds &&
            std::find(allowedKinds->begin(), allowedKinds->end(), ValueKind(element)) == allowedKinds->end())
            RaiseScriptError(kTypeError, "ES2020 - 7.3.19 - 6.c");
        out.push_back(element);
    }
}

void DetachArrayBuffer(VXObjectBase* buffer) {
    // The data reference and the byte length are stored apart, so both must change together.
    buffer->nativeSlot = kUndefined;
    buffer->PutPropertyByName("[[ArrayBufferByteLength]]", BoxInt32(0), kAttrDefault);
}

}  // namespace tw
