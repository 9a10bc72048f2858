/*
 * Implements Object, its static functions and Object.prototype, along with the property operations
 * that other built-ins share. The native entries check their arguments, turn them into objects and
 * atoms, and then work through the object's own Op operations and property descriptors. Where a
 * getter or setter may start a collection, the entry opens a NativeCallScope, passes its
 * Collecting() flag down and holds whatever it still needs afterwards. Key lists are taken in full
 * before the work on them starts, so each key's property is looked up again when its turn comes.
 * ObjectInit builds the prototype first, since the constructor, the Kel prototype and the global
 * object all depend on it.
 */
#include "twvm/JS_Object.h"

#include <string>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_Array.h"
#include "twvm/Leaves.h"
#include "twvm/Ordinary.h"
#include "twvm/PropertyKeyIterator.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kNoMessage = "NoMessage";
constexpr const char* kExpectedObject = "expected object";

twval Arg(int32_t argc, const twval* argv, int32_t i) { return i < argc ? argv[i] : kUndefined; }

// Counts arguments only; an explicit undefined counts as given. Object.keys() fails here, while
// Object.keys(undefined) gets as far as the object check.
void NeedArguments(int32_t argc, int32_t required) {
    if (argc < required) JS_ThrowTypeError(kNoMessage);
}

// Objects pass, and bare script arrays as their Array object.
VXObjectBase* NeedObject(const twval& v) {
    VXObjectBase* o = ObjectOrArrayWrapper(v);
    if (!o) JS_ThrowTypeError(kNoMessage);
    return o;
}

// The own keys of one object as string values, in enumeration order (see PropertyKeyIterator).
std::vector<twval> ListOwnKeys(VXObjectBase* o, uint32_t mask, uint32_t kinds) {
    // The list is complete before the caller sees a key, so the caller may change the object while
    // walking it. In return, a listed key may be gone by the time it is used.
    std::vector<twval> keys;
    PropertyKeyIterator it;
    it.Init(o, mask, kinds);
    twval key;
    while (it.Next(&key)) keys.push_back(key);
    return keys;
}

// The same as atoms, for loops that run getters: the key strings are not held meanwhile.
std::vector<uint32_t> ListOwnKeyAtoms(VXObjectBase* o, uint32_t mask, uint32_t kinds) {
    std::vector<uint32_t> atoms;
    for (const twval& key : ListOwnKeys(o, mask, kinds)) atoms.push_back(ValueToAtom(key));
    return atoms;
}

VXArray* NewResultArray() { return VXArray::Create(0, kArrayFillUndefined); }

// ---- Object.prototype ----

twval ObjectToLocaleString(twval self, twval, int32_t, twval*) {
    // The raw lookup runs no getter, so a toString defined as an accessor reaches the callable
    // test as its accessor value. The method is looked up on the object but called with the
    // original self.
    twval method = LookupProperty(ExpectObjectOrArray(self), InternAtom("toString"));
    if (!JS_IsCallable(method)) JS_ThrowTypeError(kNoMessage);
    return InvokeFunction(self, method, 0, nullptr);
}

twval ObjectValueOf(twval self, twval, int32_t, twval*) {
    if (ValueIsNullish(self)) JS_ThrowTypeError("Object.prototype.ValueOf() could not convert NULL to an Object");
    // Returned as it came: a primitive self is not wrapped in an object.
    return self;
}

twval ObjectHasOwnProperty(twval self, twval, int32_t argc, twval* argv) {
    // The key is converted before self is checked, so an error in the key conversion comes first.
    uint32_t atom = ValueToAtom(Arg(argc, argv, 0));
    VXObjectBase* o = ExpectObjectOrArray(self);
    return BoxBool(!o->OpGetOwnProperty(atom).absent);
}

twval ObjectIsPrototypeOf(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* v = argc > 0 ? ObjectOrArrayWrapper(argv[0]) : nullptr;
    // A non-object argument answers false before self is looked at, so even a null self raises
    // nothing in that case.
    if (!v) return kFalse;
    if (ValueIsNullish(self)) JS_ThrowTypeError("Object.prototype.Value()Of could not convert NULL to an Object");
    VXObjectBase* o = ExpectObjectOrArray(self);
    // Starts at the prototype of v, not at v itself, so an object is not its own prototype. The
    // walk ends at the first link that holds no object.
    for (VXObjectBase* p = ValueToObjectOrNull(v->prototype); p; p = ValueToObjectOrNull(p->prototype))
        if (p == o) return kTrue;
    return kFalse;
}

twval ObjectPropertyIsEnumerable(twval self, twval, int32_t argc, twval* argv) {
    uint32_t atom = ValueToAtom(Arg(argc, argv, 0));
    VXObjectBase* o = ExpectObjectOrArray(self);
    PropertyDescriptor d = o->OpGetOwnProperty(atom);
    // A property that is missing or only inherited gives false, not an error.
    return BoxBool(!d.absent && d.Enumerable());
}

// ---- the constructor ----

twval ObjectCall(twval, twval, int32_t argc, twval* argv) {
    if (argc > 0 && !ValueIsNullish(argv[0])) return BoxObject(F_JS_ToObject(argv[0]));
    return BoxObject(OrdinaryObjectCreate());
}

twval ObjectConstruct(twval, twval, int32_t argc, twval* argv) {
    if (argc == 0 || ValueIsNullish(argv[0])) return BoxObject(OrdinaryObjectCreate());
    // An object is handed back itself, not copied: new Object(o) === o.
    if (ValueToObjectOrNull(argv[0])) return argv[0];
    return BoxObject(F_JS_ToObject(argv[0]));
}

// ---- static members ----

twval ObjectGetPrototypeOf(twval, twval, int32_t argc, twval* argv) {
    return F_JS_ToObject(Arg(argc, argv, 0))->OpGetPrototypeOf();
}

twval ObjectSetPrototypeOf(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 2);
    twval prototype = argv[1];
    // The prototype is checked before the target, so setPrototypeOf(1, 2) raises, while
    // setPrototypeOf(1, null) passes the check and returns 1 unchanged.
    if (prototype != kNull && !ValueToObjectOrNull(prototype))
        JS_ThrowTypeError("ES2020 19.1.2.21 - 2 - Prototype must be an object or null");
    VXObjectBase* o = ObjectOrArrayWrapper(argv[0]);
    if (!o) return argv[0];
    // The operation reports a refusal by returning false; it becomes an error here so that the
    // script does not take the old prototype for the new one.
    if (!o->OpSetPrototypeOf(prototype)) JS_ThrowTypeError("ES2020 19.1.2.21 - 5 - Interal [[SetPrototypeOf]] failed");
    return argv[0];
}

twval ObjectGetOwnPropertyDescriptor(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 2);
    VXObjectBase* o = F_JS_ToObject(argv[0]);
    // The string hint makes an object key prefer its toString, while a symbol stays a symbol and
    // is not turned into text.
    uint32_t atom = ValueToAtom(F_JS_ToPrimitive(argv[1], kHintString));
    return JS_FromPropertyDescriptor(o->OpGetOwnProperty(atom));
}

twval ObjectGetOwnPropertyDescriptors(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    VXObjectBase* o = F_JS_ToObject(argv[0]);
    std::vector<twval> keys;
    // This list is not filtered: non-enumerable properties and symbols get their descriptors too.
    o->OpOwnPropertyKeys(keys);
    VXObjectBase* result = OrdinaryObjectCreate();
    for (const twval& key : keys) {
        uint32_t atom = ValueToAtom(key);
        twval descriptor = JS_FromPropertyDescriptor(o->OpGetOwnProperty(atom));
        // A key can be listed and still have no descriptor; it is then left out of the result
        // instead of being stored as undefined.
        if (descriptor != kUndefined) JS_CreateDataProperty(result, atom, descriptor);
    }
    return BoxObject(result);
}

VXArray* KeyListArray(const std::vector<twval>& keys) {
    VXArray* array = NewResultArray();
    for (size_t i = 0; i < keys.size(); i++) array->Set(static_cast<int64_t>(i), keys[i]);
    return array;
}

twval ObjectGetOwnPropertyNames(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    return BoxLeaf(GetOwnPropertyNamesArray(ExpectObjectOrArray(argv[0])));
}

twval ObjectGetOwnPropertySymbols(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    // All symbol keys are listed, enumerable or not.
    return BoxLeaf(KeyListArray(ListOwnKeys(ExpectObjectOrArray(argv[0]), kListAllKeys, kSymbolKeys)));
}

twval ObjectAssign(twval self, twval callee, int32_t argc, twval* argv) {
    // The getters and setters may collect: the arguments, each source's object and its keys are held.
    NativeCallScope call(self, callee, argc, argv);
    NeedArguments(argc, 1);
    // Null gets the conversion's own error; other values that are not objects get the one from
    // NeedObject.
    if (argv[0] == kNull) F_JS_ToObject(argv[0]);  // raises
    VXObjectBase* target = NeedObject(argv[0]);
    call.Handles().HoldObject(target);
    std::vector<twval> keys;
    // Registered while still empty and refilled for each source, so one registration covers the
    // keys of every source.
    call.Handles().HoldVector(keys);
    for (int32_t i = 1; i < argc; i++) {
        // Null and undefined sources are skipped, not rejected: assign(t, null, {a: 1}) still
        // copies a.
        if (ValueIsNullish(argv[i])) continue;
        VXObjectBase* source = F_JS_ToObject(argv[i]);
        call.Handles().HoldObject(source);
        keys.clear();
        source->OpOwnPropertyKeys(keys);
        for (const twval& key : keys) {
            uint32_t atom = InternAtom(ES_ToString(key)->Text());
            // Read again for each key, because the getter of an earlier key may have deleted this
            // one or made it non-enumerable since the list was taken.
            PropertyDescriptor d = source->OpGetOwnProperty(atom);
            if (d.absent || !d.Enumerable()) continue;
            const twval value = GetCollecting(source, atom, BoxObject(source), call.Collecting());
            // This is a store, not a definition, so setters on the target run with the target as
            // receiver. Sources are taken from left to right and the last one wins: assign({}, {a:
            // 1}, {a: 2}) leaves a at 2.
            SetCollecting(target, atom, value, target, call.Collecting());
        }
    }
    return argv[0];
}

twval ObjectCreate(twval self, twval callee, int32_t argc, twval* argv) {
    // The descriptors' getters may collect: the arguments and the new object are held.
    NativeCallScope call(self, callee, argc, argv);
    NeedArguments(argc, 1);
    twval prototype = argv[0];
    if (prototype != kNull && !ValueToObjectOrNull(prototype)) JS_ThrowTypeError(kNoMessage);
    VXObjectBase* o = OrdinaryObjectCreate();
    // Replaces the prototype link that the new object started with. A raw link says "no prototype"
    // with kUnset, so a null from the script is translated. No cycle check is needed, as nothing
    // can refer to the new object yet.
    o->SetPrototypeRaw(prototype == kNull ? kUnset : prototype);
    twval result = BoxObject(o);
    call.Handles().Hold(result);
    // An explicit undefined counts as no properties; null does not, and raises when it is
    // converted to an object.
    if (argc > 1 && argv[1] != kUndefined) {
        twval args[2] = {result, argv[1]};
        ObjectDefineProperties(2, args, call.Collecting());
    }
    return result;
}

twval ObjectDefineProperty(twval self, twval callee, int32_t argc, twval* argv) {
    // The descriptor's getters may collect: the arguments are held.
    NativeCallScope call(self, callee, argc, argv);
    NeedArguments(argc, 3);
    VXObjectBase* o = NeedObject(argv[0]);
    uint32_t atom = ValueToAtom(argv[1]);
    // The whole descriptor is read, getters included, before the object is touched; an error in it
    // leaves the property as it was.
    PropertyDescriptor desc = JS_ToPropertyDescriptor(argv[2], call.Collecting());
    if (!JS_DefineOwnProperty(o, atom, desc)) JS_ThrowTypeError("ES2020 - 7.3.8 - 4");
    return argv[0];
}

twval ObjectDefinePropertiesEntry(twval self, twval callee, int32_t argc, twval* argv) {
    // ObjectDefineProperties leaves holding the arguments to its caller; this scope does that when
    // the call comes from script.
    NativeCallScope call(self, callee, argc, argv);
    return ObjectDefineProperties(argc, argv, call.Collecting());
}

twval ObjectSeal(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    SetIntegrityLevel(argv[0], IntegrityLevel::kSealed);
    return argv[0];
}

twval ObjectFreeze(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    SetIntegrityLevel(argv[0], IntegrityLevel::kFrozen);
    return argv[0];
}

twval ObjectPreventExtensions(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    if (!ExpectObjectOrArray(argv[0])->OpPreventExtensions()) RaiseScriptError(kTypeError, "ES2020 - 19.1.2.17 - 3");
    return argv[0];
}

// Sealed and frozen look at string keys only; sealed only at enumerable ones.
bool TestIntegrity(VXObjectBase* o, IntegrityLevel level) {
    // The mask decides which properties count: a non-enumerable one that is still configurable
    // does not stop an object from being sealed, but stops it from being frozen.
    uint32_t mask = level == IntegrityLevel::kSealed ? kListEnumerableKeys : kListAllKeys;
    for (uint32_t atom : ListOwnKeyAtoms(o, mask, kStringKeys)) {
        PropertyDescriptor d = o->OpGetOwnProperty(atom);
        if (d.absent) continue;
        if (d.Configurable()) return false;
        // An accessor has no writable flag, so only data properties are tested for it.
        if (level == IntegrityLevel::kFrozen && JS_IsDataDescriptor(d) && d.Writable()) return false;
    }
    // An object without keys depends on this alone: {} is neither sealed nor frozen, but after
    // preventExtensions it is both.
    return !o->OpIsExtensible();
}

twval ObjectIsSealed(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    return BoxBool(TestIntegrity(NeedObject(argv[0]), IntegrityLevel::kSealed));
}

twval ObjectIsFrozen(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    return BoxBool(TestIntegrity(NeedObject(argv[0]), IntegrityLevel::kFrozen));
}

twval ObjectIsExtensible(twval, twval, int32_t argc, twval* argv) {
    NeedArguments(argc, 1);
    return BoxBool(NeedObject(argv[0])->OpIsExtensible());
}

// The kind is a template argument so that keys (0), values (1) and entries (2) each become a plain
// function that fits the member table.
template <int Kind>
twval ObjectListEnumerable(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    NeedArguments(argc, 1);
    VXObjectBase* object = ExpectObjectOrArray(argv[0]);
    // For a bare script array this is its Array object and not the argument itself, so holding the
    // arguments alone would not cover it.
    call.Handles().HoldObject(object);
    return BoxLeaf(EnumerableOwnProperties(object, Kind, call.Collecting()));
}

// Called once per entry with the new object as self and the key and value as arguments. It defines
// the property instead of storing to it, so no inherited setter runs, and a repeated key keeps its
// last value: [["a", 1], ["a", 2]] gives a = 2.
twval FromEntriesAdder(twval self, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = ExpectObjectOrArray(self);
    uint32_t atom = InternAtom(ES_ToString(Arg(argc, argv, 0))->Text());
    JS_CreateDataProperty(o, atom, Arg(argc, argv, 1));
    return kUndefined;
}

twval ObjectFromEntries(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    twval iterable = Arg(argc, argv, 0);
    if (ValueIsNullish(iterable)) JS_ThrowTypeError("ES2020 7.2.1 - Could not convert to an Object");
    VXObjectBase* target = OrdinaryObjectCreate();
    call.Handles().HoldObject(target);
    CScriptRef* adder = NewNativeFunction(FromEntriesAdder, 2, false, "");
    // The target and the adder are known only to local variables while the iteration runs script
    // code, so both must be held.
    call.Handles().HoldObject(adder);
    JS_AddEntriesFromIterable(target, iterable, BoxObject(adder), call.Collecting());
    return BoxObject(target);
}

twval ObjectIs(twval, twval, int32_t argc, twval* argv) {
    // Missing arguments count as undefined, so Object.is() is true.
    return BoxBool(JS_SameValue(Arg(argc, argv, 0), Arg(argc, argv, 1), 0));
}

}  // namespace

twval F_ObjectPrototypeToString(twval self, twval, int32_t, twval*) {
    if (ValueIsNullish(self)) return BoxCString("[object Undefined]");
    VXObjectBase* o = ExpectObjectOrArray(self);
    std::string tag;
    // Drops the square brackets from the type name, so that a name such as "[Foo]" becomes
    // "[object Foo]" and not "[object [Foo]]".
    for (const char* c = o->TypeName(); *c; c++)
        if (*c != '[' && *c != ']') tag += *c;
    twval custom = o->OpGet(gSymbols.toStringTag);
    // Only a string replaces the built-in tag; a toStringTag of any other type is ignored.
    if (ValueIsString(custom)) tag = ValueCString(custom);
    return BoxStdString("[object " + tag + "]");
}

twval LookupProperty(VXObjectBase* object, uint32_t atom) {
    for (VXObjectBase* o = object; o; o = ValueToObjectOrNull(o->prototype)) {
        PropertyDescriptor d = o->OpGetOwnProperty(atom);
        // Presence decides, not the value: a property that holds undefined still ends the search
        // and hides one of the same name further up.
        if (!d.absent) return d.value;
    }
    return kUnset;
}

VXArray* EnumerableOwnProperties(VXObjectBase* object, int kind, bool collecting) {
    // The object is the caller's to hold; the keys and the result are held here while getters run.
    HandleScope handles;
    std::vector<twval> keys;
    handles.HoldVector(keys);
    object->OpOwnPropertyKeys(keys);
    VXArray* result = NewResultArray();
    handles.Hold(BoxLeaf(result));
    // Counts results, not keys, so skipped keys leave no holes in the array.
    int64_t n = 0;
    // The elements of an Array object are listed as for-in lists them, enumerable, and read
    // straight from the array, so that listing a long array interns no atom per index.
    VXArray* elements = object->ops == &kArrayObjectOps ? ValueAs<VXArray>(object->nativeSlot) : nullptr;
    for (const twval& key : keys) {
        // Symbols are in the key list but do not belong in any of the three results.
        if (!ValueIsString(key)) continue;
        // Only index keys of an Array object take the short path: "2" is read from the array,
        // while "length" goes through its descriptor like any named property. For other objects
        // the index is marked invalid.
        ArrayIndex index = elements ? ParseArrayIndex(ValueToStringLeaf(key)->Text()) : ArrayIndex{0, false};
        uint32_t atom = 0;
        if (index.valid) {
            // The element may have been removed by a getter that ran for an earlier key.
            if (elements->GetOwnElement(static_cast<uint64_t>(index.index)).absent) continue;
        } else {
            atom = ValueToAtom(key);
            PropertyDescriptor d = object->OpGetOwnProperty(atom);
            if (d.absent || !d.Enumerable()) continue;
        }
        // Keys are finished before any value is read, so listing them runs no getter for a value.
        if (kind == 0) {
            result->Set(n++, key);
            continue;
        }
        twval value = index.valid ? elements->Get(static_cast<uint64_t>(index.index))
                                  : GetCollecting(object, atom, BoxObject(object), collecting);
        if (kind == 1) {
            result->Set(n++, value);
        } else {
            // For the array [7], the key "0" gives the pair ["0", 7]; the index stays a string.
            twval pair[2] = {key, value};
            result->Set(n++, BoxLeaf(NewArrayFromValueList(pair, 2, kArrayFillUndefined)));
        }
    }
    return result;
}

VXArray* GetOwnPropertyNamesArray(VXObjectBase* object) {
    return KeyListArray(ListOwnKeys(object, kListAllKeys, kStringKeys));
}

twval ObjectDefineProperties(int32_t argc, const twval* argv, bool collecting) {
    NeedArguments(argc, 2);
    VXObjectBase* target = NeedObject(argv[0]);
    VXObjectBase* properties = F_JS_ToObject(argv[1]);
    struct Pending {
        uint32_t atom;
        PropertyDescriptor desc;
    };
    // Every descriptor is read and checked before the first one is applied. The getters of the
    // list and of the descriptors may collect: the list object, each descriptor object and the
    // value of each descriptor read so far are held (the caller holds the arguments).
    HandleScope handles;
    handles.HoldObject(properties);
    std::vector<twval> held;
    handles.HoldVector(held);
    std::vector<Pending> pending;
    // Only enumerable string keys of the list object count; its symbols are passed over.
    for (uint32_t atom : ListOwnKeyAtoms(properties, kListEnumerableKeys, kStringKeys)) {
        twval& descriptor = handles.Hold(GetCollecting(properties, atom, BoxObject(properties), collecting));
        // The atoms were listed beforehand, so a property may have been deleted by an earlier
        // getter.
        if (descriptor == kUnset) continue;
        pending.push_back({atom, JS_ToPropertyDescriptor(descriptor, collecting)});
        // The handle scope does not know the pending list, so each value is also put in the held
        // vector.
        held.push_back(pending.back().desc.value);
    }
    // A refused definition raises at once and nothing is rolled back: if a is accepted and b
    // refused, a stays defined.
    for (const Pending& p : pending)
        if (!JS_DefineOwnProperty(target, p.atom, p.desc)) JS_ThrowTypeError("ES2020 - 7.3.8 - 4");
    return argv[0];
}

void SetIntegrityLevel(const twval& value, IntegrityLevel level) {
    VXObjectBase* o = ExpectObjectOrArray(value);
    // Non-null only when the native slot holds a script array; the loop then has to tell the
    // array's elements from the object's own properties.
    VXArray* elements = ValueAs<VXArray>(o->nativeSlot);
    for (uint32_t atom : ListOwnKeyAtoms(o, kListAllKeys, kStringKeys)) {
        PropertyDescriptor current = o->OpGetOwnProperty(atom);
        if (current.absent) continue;
        // A "present" bit without its value bit means "set to false". This descriptor therefore
        // turns configurable off and leaves alone what it does not mention.
        PropertyDescriptor desc{kUndefined, kAttrConfigurablePresent, kDescResolved, 0};
        // Accessors have no writable flag to clear, so freezing only makes them non-configurable.
        if (level == IntegrityLevel::kFrozen && JS_IsDataDescriptor(current)) desc.attributes |= kAttrWritablePresent;
        // Elements of a script array live in the array, not in the object's own slots.
        if (elements && !o->HasOwnPropertyByAtom(atom)) {
            // An element gets a fully spelled-out descriptor, with its value and flags copied
            // over. Sealing a writable, enumerable 7 keeps all three and clears only configurable;
            // freezing sets the writable "present" bit without the value bit, which makes it
            // read-only.
            desc.value = current.value;
            desc.kind = 0;
            desc.attributes |= (current.attributes & kAttrEnumerable) | kAttrEnumerablePresent;
            if (level == IntegrityLevel::kSealed)
                desc.attributes |= (current.attributes & kAttrWritable) | kAttrWritablePresent;
            JS_DefineOwnProperty(o, atom, desc);
            continue;
        }
        StoreDecision decision = ValidateAndApplyPropertyDescriptor(o->extensible != 0, desc, current);
        // An unchanged property needs no store, so sealing or freezing an object again writes
        // nothing for it.
        if (decision.accepted && !decision.unchanged) o->PutOwnProperty(atom, decision.value, decision.attributes);
    }
    // Last: the store primitives refuse every store on a non-extensible object.
    o->OpPreventExtensions();
}

void ObjectInit() {
    VXObjectBase* prototype = NewBareObject();
    GCAddPermanentRoot(prototype);
    // Other set-up code reads this pointer: NumberInit links Number.prototype to it only if it is
    // already set, so ObjectInit has to run before it.
    gIntrinsics.objectPrototype = prototype;

    CScriptRef* constructor = NewNativeFunction(ObjectCall, 1, true, "Object");
    GCAddPermanentRoot(constructor);

    prototype->PutObjectPropertyByName("constructor", constructor, kAttrHidden);
    static const NativeMember kPrototypeMembers[] = {
        {"toString", F_ObjectPrototypeToString, 0},
        {"toLocaleString", ObjectToLocaleString, 0},
        {"valueOf", ObjectValueOf, 0},
        {"hasOwnProperty", ObjectHasOwnProperty, 1},
        {"isPrototypeOf", ObjectIsPrototypeOf, 1},
        {"propertyIsEnumerable", ObjectPropertyIsEnumerable, 1},
    };
    DefineNativeMembers(prototype, kPrototypeMembers, kAttrHidden);

    // Copies stored with 119 and no prototype: Kel object literals inherit from it.
    VXObjectBase* kelPrototype = NewBareObject();
    // Copied after the members above are defined, so constructor and all the methods come along. A
    // member added to Object.prototype later does not appear in this copy.
    kelPrototype->CopyOwnProperties(prototype);
    GCAddPermanentRoot(kelPrototype);
    gIntrinsics.kelObjectPrototype = kelPrototype;

    VXObjectBase* global = CurrentThread().globalObject;
    // The global object must exist by now, as it is used without a test. This link lets global
    // lookups reach the members of Object.prototype.
    global->SetPrototypeRaw(BoxObject(prototype));
    global->PutObjectPropertyByName("[[Object]]", prototype, kAttrDefault);

    static const NativeMember kStaticMembers[] = {
        {"getPrototypeOf", ObjectGetPrototypeOf, 1},
        {"setPrototypeOf", ObjectSetPrototypeOf, 2},
        {"getOwnPropertyDescriptor", ObjectGetOwnPropertyDescriptor, 2},
        {"getOwnPropertyDescriptors", ObjectGetOwnPropertyDescriptors, 1},
        {"getOwnPropertyNames", ObjectGetOwnPropertyNames, 1},
        {"getOwnPropertySymbols", ObjectGetOwnPropertySymbols, 1},
        {"assign", ObjectAssign, 2},
        {"create", ObjectCreate, 2},
        {"defineProperty", ObjectDefineProperty, 3},
        {"defineProperties", ObjectDefinePropertiesEntry, 2},
        {"seal", ObjectSeal, 1},
        {"freeze", ObjectFreeze, 1},
        {"preventExtensions", ObjectPreventExtensions, 1},
        {"isSealed", ObjectIsSealed, 1},
        {"isFrozen", ObjectIsFrozen, 1},
        {"isExtensible", ObjectIsExtensible, 1},
        {"keys", ObjectListEnumerable<0>, 1},
        {"values", ObjectListEnumerable<1>, 1},
        {"entries", ObjectListEnumerable<2>, 1},
        {"fromEntries", ObjectFromEntries, 1},
        {"is", ObjectIs, 2},
    };
    DefineNativeMembers(constructor, kStaticMembers, kAttrHidden);
    // Needed because new Object(x) and Object(x) take separate paths, ObjectConstruct and
    // ObjectCall.
    constructor->constructHook = ObjectConstruct;
    constructor->PutObjectPropertyByName("prototype", prototype, kAttrLocked);
    if (gIntrinsics.functionPrototype) constructor->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));

    global->PutObjectPropertyByName("Object", constructor, kAttrDefault);
}

}  // namespace tw
