/*
 * Fills the global object of a new VM with the values and native functions that scripts and
 * compiled code look up there by name. InitGlobalObject does this once per VM and needs the
 * thread's global object, with Number already on it. The natives take the receiver, the callee and
 * an argument array, and answer with one value or raise an error. Operators such as typeof, new,
 * delete and in, and array and object literals, are natives here too. Two thread-local caches
 * speed up the busy ones: typeof's answer strings, which every new VM drops, and the shapes of
 * object literals, which are checked against the atom table's generation on use.
 */
#include "twvm/GlobalObject.h"

#include <cmath>

#include "base/Log.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Descriptor.h"
#include "twvm/ElementAccess.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_Array.h"
#include "twvm/JS_Generator.h"
#include "twvm/JS_Class.h"
#include "twvm/JS_Uri.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Registration.h"
#include "twvm/Shape.h"
#include "twvm/PromiseOps.h"
#include "twvm/ThreadContext.h"
#include "twvm/WithIterator.h"

namespace tw {

namespace {

// Natives read their arguments through this because argv holds only argc values: an argument left
// out reads as undefined, not as whatever lies past the end.
twval Arg(int32_t argc, twval* argv, int32_t i) { return i < argc ? argv[i] : kUndefined; }

// The argument is converted first, unlike Number.isNaN, so isNaN("abc") is true. With no argument,
// undefined converts to NaN: isNaN() is true and isFinite() is false.
twval IsNaN(twval, twval, int32_t argc, twval* argv) { return BoxBool(std::isnan(JS_ToNumber(Arg(argc, argv, 0)))); }

twval IsFinite(twval, twval, int32_t argc, twval* argv) {
    return BoxBool(std::isfinite(JS_ToNumber(Arg(argc, argv, 0))));
}

// Writes the first argument only. The view carries the string's own length, so a zero byte inside
// the text does not cut the output short.
twval Print(twval, twval, int32_t argc, twval* argv) {
    const VXString* text = JS_ToString(Arg(argc, argv, 0));
    log::Write(5, "{}", std::string_view(text->Text(), text->Length()));
    return kUndefined;
}

// There is no return statement here or in Throw: both rely on the function they call leaving by an
// error and not coming back.
twval Fail(twval, twval, int32_t argc, twval* argv) { RaiseError(JS_ToString(Arg(argc, argv, 0))->Text()); }

// typeof's answers, made once for each VM and marked at every collection: scripts ask in tight
// loops, and a new string per answer would be garbage for the collector to sweep. Zero bits: not
// made yet in this VM.
enum TypeNameIndex { kTypeNumber, kTypeString, kTypeFunction, kTypeObject, kTypeUndefined, kTypeBoolean, kTypeBigInt,
                     kTypeSymbol, kTypeUnknown, kTypeNameCount };
// Indexed by TypeNameIndex, as tTypeNames is, so a new kind needs its enumerator and its text at
// the same position, before kTypeNameCount.
constexpr const char* kTypeNames[kTypeNameCount] = {"number",    "string",  "function", "object",     "undefined",
                                                    "boolean",   "bigint",  "symbol",   "[[unknown]]"};
thread_local twval tTypeNames[kTypeNameCount];

void MarkTypeNames() {
    for (const twval& v : tTypeNames) GCMarkRootValue(v);
}

void ForgetTypeNames() {
    // The static's initializer runs once in the process, so starting another VM does not register
    // the scanner again.
    static const bool kScannerAdded = (GCAddRootScanner(MarkTypeNames), true);
    (void)kScannerAdded;
    // The old strings are dropped without being touched, since their heap may be gone. This must
    // come before the new VM's first typeof or collection, or a stale pointer would be returned or
    // marked.
    for (twval& v : tTypeNames) v = twval{0};
}

// An object counts as a function only when it has function data with a call entry; function data
// alone still gives "object". Null gives "object", as the language demands, and the internal unset
// value is reported as undefined so that it does not show in scripts.
TypeNameIndex TypeNameOf(twval v) {
    switch (ValueKind(v)) {
        case kKindNumber:
        case kKindInt32:
        case kKindInt64: return kTypeNumber;
        case kKindString: return kTypeString;
        case kKindObject: {
            const CScriptRef* f = ValueToFunction(v);
            return f && f->callEntry ? kTypeFunction : kTypeObject;
        }
        case kKindNull:
        case kKindNativeClass: return kTypeObject;
        case kKindUndefined:
        case kKindUnset: return kTypeUndefined;
        case kKindBool: return kTypeBoolean;
        case kKindBigInt: return kTypeBigInt;
        case kKindSymbol: return kTypeSymbol;
        default: return kTypeUnknown;
    }
}

twval TypeOf(twval, twval, int32_t argc, twval* argv) {
    const TypeNameIndex i = TypeNameOf(Arg(argc, argv, 0));
    // A reference, so the string made on the first request stays in the table. For typeof 5 the
    // kind is kKindInt32, the index kTypeNumber, and from then on the same "number" string is
    // returned.
    twval& name = tTypeNames[i];
    if (name.bits == 0) name = BoxCString(kTypeNames[i]);
    return name;
}

twval New(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    twval constructor = Arg(argc, argv, 0);
    CScriptRef* f = ValueToFunction(constructor);
    // Being callable is not enough: a function without a construct hook is refused here, before
    // any of its code runs.
    if (!f || !f->constructHook) JS_ThrowTypeError("Trying to construct something that does not have a constructor");
    // argv[0] is the constructor, so its own arguments start one later: argc 3 passes on two
    // values from argv + 1, and argc 1 passes none with a null pointer.
    return ConstructCollecting(f, constructor, constructor, argc > 0 ? argc - 1 : 0, argc > 1 ? argv + 1 : nullptr,
                               call.Collecting());
}

// Serves two forms. With an object and a key it deletes the property and returns the outcome. With
// a lone value there is nothing to delete, and the answer is true except for a double that is NaN
// or infinite: delete 5 gives true, delete NaN gives false.
twval Delete(twval, twval, int32_t argc, twval* argv) {
    if (argc >= 2) {
        VXObjectBase* o = ExpectObjectOrArray(argv[0]);
        return BoxBool(JS_ToBoolean(o->OpDelete(ValueToAtom(argv[1]))));
    }
    twval v = Arg(argc, argv, 0);
    return BoxBool(!(ValueIsDouble(v) && !std::isfinite(ValueDouble(v))));
}

twval Throw(twval, twval, int32_t argc, twval* argv) { ThrowScriptValue(Arg(argc, argv, 0)); }

// The test itself belongs to the function record on the right side. The numbers in the last two
// messages tell the failures apart: (2) means the object has no function data, (1) that its
// function data has no instance test.
twval InstanceOf(twval, twval, int32_t argc, twval* argv) {
    twval value = Arg(argc, argv, 0);
    VXObjectBase* target = ValueToObjectOrNull(Arg(argc, argv, 1));
    if (!target) JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
    CScriptRef* record = ObjectFunctionData(target);
    if (!record) JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
    if (!record->instanceTest) JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
    return BoxBool(record->instanceTest(record, value));
}

// key in target: [[HasProperty]] of the target's own internal methods, so a proxy's "has" trap
// sees it. The key converts after the target is known to be an object, and may run script code.
twval In(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    if (!ObjectOrArrayWrapper(Arg(argc, argv, 1))) JS_ThrowTypeError("the right side of 'in' is not an object");
    const uint32_t atom = PropertyKeyAtom(Arg(argc, argv, 0));
    // The wrapper is looked up again from the argument, not kept from the check above, so that no
    // object pointer is held across script code run by the key's conversion.
    return BoxBool(ObjectOrArrayWrapper(Arg(argc, argv, 1))->OpHasProperty(atom));
}

twval This(twval self, twval, int32_t, twval*) { return self; }
twval Null(twval, twval, int32_t, twval*) { return kNull; }
twval GlobalScope(twval, twval, int32_t, twval*) { return BoxObject(CurrentThread().globalObject); }

// Array literals: the bare array value.
twval NewArrayWithFill(int32_t argc, twval* argv, int32_t fillMode) {
    return BoxLeaf(NewArrayFromValueList(argv, argc, fillMode));
}
twval NewArray(twval, twval, int32_t argc, twval* argv) { return NewArrayWithFill(argc, argv, 2); }
twval NewArrayKel(twval, twval, int32_t argc, twval* argv) { return NewArrayWithFill(argc, argv, 0); }

// Object literals: a literal site names the same constant strings on every run, so the shape its
// objects end in is remembered by those names' atoms, and later objects start in it with their
// values stored straight into the slots. Each remembered name is checked by its atom, not by the
// string's address: a string made at a freed string's address names whatever its own atom says.
constexpr int32_t kMaxLiteralLayoutNames = 8;
constexpr uint32_t kLiteralLayoutCount = 64;

// One entry of a direct-mapped cache. A literal that hashes to a used entry simply replaces it,
// which costs the earlier one a slow build the next time but never a wrong shape, since all names
// are compared before use.
struct LiteralLayout {
    // An entry of another generation is passed over, so the cache needs no clearing when the atom
    // table changes.
    uint32_t atomGeneration;  // of the atom table the atoms belong to; 0 for an empty entry
    int32_t count;
    uint32_t atoms[kMaxLiteralLayoutNames];
    ObjectShape* shape;  // a tree shape, which lives as long as the process
};

constinit thread_local LiteralLayout tLiteralLayouts[kLiteralLayoutCount] = {};

uint32_t CurrentAtomGeneration() {
    const AtomTable* atoms = CurrentThread().atoms.get();
    return atoms ? atoms->Generation() : 0;
}

// Reads argv[0], so callers must have checked that count is at least 1. Only the first name and
// the count enter the hash: a payload of 0x12340 with count 2 gives 0x1234 ^ 0x9 ^ 0x13c6e =
// 0x12e53, entry 19. Literals that share both therefore compete for one entry.
LiteralLayout& LiteralLayoutFor(int32_t count, const twval* argv) {
    const uint64_t h = (argv[0].bits >> 4) ^ (argv[0].bits >> 13) ^ static_cast<uint64_t>(count) * 0x9e37u;
    return tLiteralLayouts[h % kLiteralLayoutCount];
}

// The atom a literal's name already carries for this generation, or 0 when it carries none.
uint32_t LiteralNameAtom(const twval& name, uint32_t generation) {
    if (!ValueIsLeafTag(name)) return 0;
    const auto* leaf = static_cast<const TracedGCBase*>(ValuePointer(name));
    if (!leaf || leaf->kind != kKindString) return 0;  // the kind byte marks string leaves
    const auto* s = static_cast<const VXString*>(leaf);
    // An atom number from another generation may stand for a different name in the current table,
    // so it counts as none.
    return s->atomGeneration == generation ? s->atom : 0;
}

// Expects a newly made, empty object. Every check comes before the first write, so after false the
// object is untouched and the caller can build it property by property.
bool StartInRememberedLayout(VXObjectBase* o, int32_t count, const twval* argv) {
    if (count < 1 || count > kMaxLiteralLayoutNames) return false;
    const LiteralLayout& layout = LiteralLayoutFor(count, argv);
    const uint32_t generation = CurrentAtomGeneration();
    // An empty entry has count 0 and cannot match, as count is at least 1 here. Generation 0 means
    // the thread has no atom table, so nothing may match then either.
    if (layout.count != count || layout.atomGeneration != generation || generation == 0) return false;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t atom = LiteralNameAtom(argv[2 * i], generation);
        if (atom == 0 || atom != layout.atoms[i]) return false;
    }
    // Values go straight into the inline slots with no check for room; raising the name limit
    // beyond them must fail to compile.
    static_assert(kMaxLiteralLayoutNames <= static_cast<int32_t>(VXObjectBase::kInlineSlots));
    // Pair i belongs in slot i because the shape was remembered from an object that gained one
    // slot per name, in this order. The slots are filled before slotCount and the shape cover
    // them.
    for (int32_t i = 0; i < count; i++) {
        WriteBarrierValue(o, argv[2 * i + 1]);
        o->slots[i] = argv[2 * i + 1];
    }
    o->slotCount = static_cast<uint32_t>(count);
    o->shape = layout.shape;
    return true;
}

// Remembers the shape a literal built the long way ended in, when each name made one property.
void RememberLayout(const VXObjectBase* o, int32_t count, const twval* argv) {
    // A repeated name makes fewer slots than pairs: {a: 1, a: 2} has count 2 but one slot. Storing
    // by pair number would then be wrong, so such a literal takes the long way every time.
    if (count < 1 || count > kMaxLiteralLayoutNames || o->slotCount != static_cast<uint32_t>(count) ||
        !o->shape->IsCacheable())
        return;
    const uint32_t generation = CurrentAtomGeneration();
    // Built aside and copied in at the end, so a name without a current atom leaves the existing
    // entry whole rather than half overwritten.
    LiteralLayout layout{};
    for (int32_t i = 0; i < count; i++) {
        layout.atoms[i] = LiteralNameAtom(argv[2 * i], generation);
        if (layout.atoms[i] == 0) return;
    }
    layout.atomGeneration = generation;
    layout.count = count;
    layout.shape = o->shape;
    LiteralLayoutFor(count, argv) = layout;
}

// The arguments alternate name and value. An odd last one is ignored: argc 5 makes two pairs, as
// the count is 5 / 2 = 2 and the loop stops at i = 4. With no arguments neither path stores
// anything and the object stays empty.
twval NewObjectFromPairs(int32_t argc, twval* argv, VXObjectBase* prototype) {
    VXObjectBase* o = NewEmptyObject();
    const int32_t count = argc / 2;
    if (!StartInRememberedLayout(o, count, argv)) {
        for (int32_t i = 0; i + 1 < argc; i += 2) o->PutOwnProperty(ValueToAtom(argv[i]), argv[i + 1], kAttrDefault);
        RememberLayout(o, count, argv);
    }
    // Set after the layout is remembered or reused, so the cached shape does not depend on the
    // prototype passed in, and plain and Kel literals can share an entry.
    if (prototype) o->SetPrototypeRaw(BoxObject(prototype));
    return BoxObject(o);
}
twval NewObject(twval, twval, int32_t argc, twval* argv) { return NewObjectFromPairs(argc, argv, nullptr); }
twval NewKelObject(twval, twval, int32_t argc, twval* argv) {
    return NewObjectFromPairs(argc, argv, gIntrinsics.kelObjectPrototype);
}

twval SetOther(twval, twval, int32_t argc, twval* argv) {
    CurrentThread().other = Arg(argc, argv, 0);
    return kUndefined;
}

// Takes the object, the name, the getter and the setter. Whichever of the last two is not a
// function is stored as undefined, so a property with only one of them can pass anything for the
// other.
twval DefineGetterSetter(twval, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = ExpectObject(Arg(argc, argv, 0), "expected object");
    uint32_t atom = ValueToAtom(Arg(argc, argv, 1));
    twval getter = Arg(argc, argv, 2), setter = Arg(argc, argv, 3);
    PropertyDescriptor d = NewAccessorDescriptor(kUnset, true, true, true, true, false, false,
                                                 ValueIsFunction(getter) ? getter : kUndefined,
                                                 ValueIsFunction(setter) ? setter : kUndefined);
    JS_DefineOwnProperty(o, atom, d);
    return kUndefined;
}

twval ToNumber(twval, twval, int32_t argc, twval* argv) { return BoxDouble(JS_ToNumber(Arg(argc, argv, 0))); }
twval KelToInt32(twval, twval, int32_t argc, twval* argv) { return BoxInt32(ArgToInt32(Arg(argc, argv, 0))); }

// Takes the new receiver first and the function second. The receiver is set on a clone, so the
// function passed in keeps its own binding and other holders of it see no change.
twval SimpleBind(twval, twval, int32_t argc, twval* argv) {
    CScriptRef* f = ExpectFunction(Arg(argc, argv, 1), "expected function");
    CScriptRef* copy = CScriptRef::Clone(f);
    twval self = Arg(argc, argv, 0);
    WriteBarrierValue(copy, self);
    copy->boundThis = self;
    return BoxObject(copy);
}

// Kel's number conversion: strings read as Kel number texts, arrays and undefined refuse.
twval KelToNumber(twval, twval, int32_t argc, twval* argv) {
    twval v = Arg(argc, argv, 0);
    // Must come before the fallback at the end: the language's own conversion accepts arrays,
    // turning [5] into 5.
    if (ValueAs<VXArray>(v)) JS_ThrowTypeError("Could not convert array to a number");
    if (v == kUndefined || v == kUnset) JS_ThrowTypeError("Could not convert undefined to a number");
    if (ValueIsString(v)) return BoxDouble(ArgToReal(v));
    return BoxDouble(JS_ToNumber(v));
}

twval Exponentiate(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);  // valueOf may run
    return NumericExponentiate(ArgOrUndefined(argc, argv, 0), ArgOrUndefined(argc, argv, 1));
}

// Wider than the language's null and undefined: the internal unset value and a null native pointer
// count as well.
twval KelIsNullish(twval, twval, int32_t argc, twval* argv) {
    twval v = Arg(argc, argv, 0);
    return BoxBool(ValueIsNullish(v) || v == kUnset || v == BoxPtr(nullptr));
}

// Each Kind makes a native of its own. The constructor is looked up when the native is called, not
// when it is registered, and the error object is returned, not thrown.
template <int32_t Kind>
twval MakeError(twval, twval, int32_t argc, twval* argv) {
    return InvokeFunction(kUndefined, BoxObject(gIntrinsics.errorConstructors[Kind]), argc, argv);
}

// Compiled async bodies call it with their closure object right before they stop at an await.
twval Await(twval, twval, int32_t argc, twval* argv) {
    NoteAwait(Arg(argc, argv, 0));
    return kUndefined;
}

// A promise is handed back as it is, so returning one from an async body adds no second promise
// around it; other values become a resolved promise.
twval AsyncReturn(twval, twval, int32_t argc, twval* argv) {
    twval v = Arg(argc, argv, 0);
    return JS_IsPromise(v) ? v : JS_PromiseResolve(v);
}

void DefineIntrinsics(VXObjectBase* global, std::initializer_list<NativeMember> intrinsics) {
    DefineNativeMembers(global, std::span<const NativeMember>(intrinsics.begin(), intrinsics.size()), kAttrDefault);
}

}  // namespace

void InitGlobalObject() {
    ForgetTypeNames();  // a new VM: the last one's strings went with its heap
    VXObjectBase* global = CurrentThread().globalObject;
    // Number must come first because parseInt and parseFloat below are taken from it: the globals
    // are then the same function objects as Number.parseInt and Number.parseFloat, as the language
    // requires.
    VXObjectBase* number = ValueToObjectOrNull(global->GetPropertyByName("Number"));
    if (!number) RaiseError("Number object not initialised before global object");
    global->PutOwnProperty(InternAtom("globalThis"), BoxObject(global), kAttrLocked);
    global->PutOwnProperty(InternAtom("NaN"), BoxDouble(NAN), kAttrLocked);
    global->PutOwnProperty(InternAtom("Infinity"), BoxDouble(INFINITY), kAttrLocked);
    global->PutOwnProperty(InternAtom("undefined"), kUndefined, kAttrLocked);
    global->PutOwnProperty(InternAtom("pointer_null"), BoxPtr(nullptr), kAttrDefault);
    // The pointer tag with every payload bit set, so it differs from pointer_null, whose payload
    // is zero.
    global->PutOwnProperty(InternAtom("pointer_invalid"), twval{(kTagPtr << 48) | kPayloadMask}, kAttrDefault);
    global->PutOwnProperty(InternAtom("parseInt"), number->GetPropertyByName("parseInt"), kAttrHidden);
    global->PutOwnProperty(InternAtom("parseFloat"), number->GetPropertyByName("parseFloat"), kAttrHidden);
    DefineNativeFunction(global, InternAtom("isNaN"), IsNaN, 1, "isNaN", kAttrHidden);
    DefineNativeFunction(global, InternAtom("isFinite"), IsFinite, 1, "isFinite", kAttrHidden);
    RegisterUriFunctions(global);
    if (gIntrinsics.objectPrototype) global->SetPrototypeRaw(BoxObject(gIntrinsics.objectPrototype));
    global->extensible = 1;

    // Names with @@ or % cannot be written as identifiers in a script, so a script's own variables
    // do not collide with these operators. The plain names, such as print and ERROR, have no such
    // protection.
    DefineIntrinsics(global, {
        {"$PRINT", Print, 1},
        {"print", Print, 1},
        {"$FAIL", Fail, 1},
        {"$ERROR", Fail, 1},
        {"ERROR", Fail, 1},
        {"testFailed", Fail, 1},
        {"@@typeof@@", TypeOf, 1},
        {"@@new@@", New, 1},
        {"@@delete@@", Delete, 1},
        {"@@throw@@", Throw, 1},
        {"@@instanceof@@", InstanceOf, 2},
        {"@@This@@", This, 0},
        {"@@Null@@", Null, 0},
        {"@@GlobalScope@@", GlobalScope, 0},
        {"@@NewArray@@", NewArray, 0},
        {"@@NewArrayKelv2@@", NewArrayKel, 0},
        {"@@NewObject@@", NewObject, 0},
        {"@@NewKelObject@@", NewKelObject, 0},
        {"@@SetOther@@", SetOther, 1},
        {"@@DefineGetterSetter@@", DefineGetterSetter, 4},
    });
    RegisterIterationIntrinsics(global);
    DefineIntrinsics(global, {
        {"@@ToNumber@@", ToNumber, 0},
        {"@@KelToInt32@@", KelToInt32, 1},
        {"@@WithIterator@@", WithIteratorStart, 1},
        {"@@WithIteratorGetNext@@", WithIteratorGetNext, 1},
        {"@@WithIteratorDelete@@", WithIteratorDelete, 0},
        {"@@KelToNumber@@", KelToNumber, 1},
        {"@@KelIsNullish@@", KelIsNullish, 1},
        {"@@ReferenceError@@", MakeError<kReferenceError>, 1},
        {"@@TypeError@@", MakeError<kTypeError>, 1},
        {"@@SimpleBind@@", SimpleBind, 2},
    });
    RegisterClassIntrinsics(global);
    RegisterGeneratorIntrinsics(global);
    DefineIntrinsics(global, {
        {"%Await%", Await, 1},
        {"%AsyncReturn%", AsyncReturn, 1},
    });
    global->PutOwnProperty(InternAtom("$MAX_ITERATIONS"), BoxInt32(65535), kAttrHidden);
    // Operators the instruction set leaves to the runtime, after the table above.
    DefineIntrinsics(global, {{"@@Exponentiate@@", Exponentiate, 2}, {"@@in@@", In, 2}});
    RegisterClassMemberIntrinsics(global);
}

}  // namespace tw
