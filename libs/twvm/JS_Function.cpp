/*
 * Supplies Function and the methods functions inherit: toString, apply, call, bind and the
 * instanceof test. Set-up has two steps: FunctionInit makes the prototype and the constructor, and
 * FunctionPrototypeInit later links the prototype to Object.prototype and adds its methods. bind
 * makes a clone that carries this, and wraps it in a second function when arguments are fixed as
 * well. That wrapper keeps its target and arguments in two properties, which BoundFunctionCall and
 * BoundFunctionConstruct read back to rebuild the full argument list.
 */
#include "twvm/JS_Function.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Array.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kBoundTarget = "[[BoundTargetFunction]]";
constexpr const char* kBoundArguments = "[[BoundArguments]]";
// Argument vectors up to this size live on the stack.
constexpr size_t kInlineArguments = 10;

// Gathers an argument vector, on the stack while it is short.
class ArgumentVector {
public:
    explicit ArgumentVector(size_t count) : count_(count) {
        // Ten arguments still fit the inline array; an eleventh moves the whole list to the heap.
        // The pointer from Data() points into this object, so it must not outlive it.
        if (count > kInlineArguments) heap_.resize(count);
    }
    twval* Data() { return count_ > kInlineArguments ? heap_.data() : inline_; }
    int32_t Count() const { return static_cast<int32_t>(count_); }

private:
    size_t count_;
    twval inline_[kInlineArguments] = {};
    std::vector<twval> heap_;
};

twval F_FunctionPrototype(twval, twval, int32_t, twval*) { return kUndefined; }

twval ThrowNoMessage(twval, twval, int32_t, twval*) { RaiseScriptError(kTypeError, "NoMessage"); }

// The fixed arguments followed by the call's own.
void FillBoundArguments(ArgumentVector& out, VXArray* fixed, uint32_t fixedCount, int32_t argc, const twval* argv) {
    // The caller must have sized the vector for both parts. Fixed arguments 1 and 2 with a call of
    // (3) give 1, 2, 3. Holes in the fixed list become undefined, and fixed may be null when
    // fixedCount is 0.
    twval* data = out.Data();
    for (uint32_t i = 0; i < fixedCount; i++) data[i] = UnsetToUndefined(fixed->Get(i));
    for (int32_t i = 0; i < argc; i++) data[fixedCount + static_cast<uint32_t>(i)] = argv[i];
}

uint32_t BoundArgumentCount(const twval& list) {
    VXObjectBase* o = ValueToObjectOrNull(list);
    if (o) return ES_ToInt32Trunc(o->OpGet(gAtomLength));
    // bind stores its list as a bare array. A length beyond 32 bits is clamped, since a plain cast
    // would wrap 2^32 to 0.
    if (VXArray* array = ValueAs<VXArray>(list))
        return static_cast<uint32_t>(std::min<uint64_t>(array->Length(), 0xffffffffu));
    return 0;
}

}  // namespace

// The thrown value is a plain string, so a script that catches it finds no error object and no
// message property.
twval F_Function(twval, twval, int32_t, twval*) { JS_Throw(BoxCString("Runtime code evaluation is not supported")); }

void FunctionInit() {
    // Made before it exists, so it gets no prototype yet; the prototype init links it.
    gIntrinsics.functionPrototype = nullptr;
    CScriptRef* prototype = NewNativeFunction(F_FunctionPrototype, 0, false, "");
    GCAddPermanentRoot(prototype);
    gIntrinsics.functionPrototype = prototype;

    CScriptRef* function = NewNativeFunction(F_Function, 1, true, "Function");
    function->PutObjectPropertyByAtom(InternAtom("prototype"), prototype, kAttrLocked);
    prototype->PutObjectPropertyByAtom(InternAtom("constructor"), function, kAttrHidden);
    if (VXObjectBase* global = CurrentThread().globalObject)
        global->PutObjectPropertyByAtom(InternAtom("Function"), function, kAttrHidden);
}

// Run this after FunctionInit, without which it returns having done nothing, and once
// Object.prototype exists, or the prototype link is left out.
void FunctionPrototypeInit() {
    VXObjectBase* prototype = gIntrinsics.functionPrototype;
    if (!prototype) return;
    if (gIntrinsics.objectPrototype) prototype->SetPrototypeRaw(BoxObject(gIntrinsics.objectPrototype));
    // Both halves raise, so reading or assigning f.arguments through the prototype ends in a
    // TypeError.
    DefineAccessorProperty(prototype, InternAtom("arguments"), ThrowNoMessage, ThrowNoMessage, "arguments",
                           kAttrHidden);
    DefineNativeFunction(prototype, InternAtom("toString"), F_FunctionPrototypeToString, 0, "toString", kAttrHidden);
    DefineNativeFunction(prototype, InternAtom("apply"), F_FunctionPrototypeApply, 2, "apply", kAttrHidden);
    DefineNativeFunction(prototype, InternAtom("call"), F_FunctionPrototypeCall, 1, "call", kAttrHidden);
    DefineNativeFunction(prototype, InternAtom("bind"), F_FunctionPrototypeBind, 1, "bind", kAttrHidden);
    DefineNativeFunction(prototype, gSymbols.hasInstance, F_FunctionPrototypeHasInstance, 1, "[Symbol.hasInstance]",
                         kAttrLocked);
}

twval F_FunctionPrototypeToString(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = ExpectObject(self, "expected object");
    twval name = o->OpGet(InternAtom("name"));
    char text[1024];
    // The fixed text takes 14 bytes and the terminator one, so names up to 1009 bytes fit;
    // snprintf cuts a longer one and the ending goes with it.
    std::snprintf(text, sizeof text, "function %s() {}", ValueIsString(name) ? ValueCString(name) : "unknown");
    return BoxCString(text);
}

twval F_FunctionPrototypeApply(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    ExpectFunction(self, "expected function");
    twval thisArg = ArgOrUndefined(argc, argv, 0);
    twval list = ArgOrUndefined(argc, argv, 1);
    if (ValueIsNullish(list)) return InvokeFunctionCollecting(thisArg, self, 0, nullptr, call.Collecting());
    // Scripts hold arrays bare: such a list stands for its Array object, and its elements are
    // read from the array itself, with no atom made per index.
    VXObjectBase* o = ExpectObjectOrArray(list);
    VXArray* array = o->ops == &kArrayObjectOps ? ScriptArrayOf(BoxObject(o)) : nullptr;
    int64_t length = JS_LengthOfArrayLike(BoxObject(o));
    // Checked before the vector is sized, so an object that merely claims a huge length raises
    // without any memory being set aside for it.
    if (length > kMaxArgumentListLength) RaiseScriptError(kRangeError, "too many arguments");
    ArgumentVector args(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; i++)
        args.Data()[i] = array ? array->Get(static_cast<uint64_t>(i)) : UnsetToUndefined(o->OpGet(InternAtomFromValue(i)));
    return InvokeFunctionCollecting(thisArg, self, args.Count(), args.Data(), call.Collecting());
}

twval F_FunctionPrototypeCall(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    ExpectFunction(self, "expected function");
    twval thisArg = ArgOrUndefined(argc, argv, 0);
    // Without this case a call with no arguments would pass a count of -1. Otherwise the first
    // argument is skipped: f.call(o, 1, 2) invokes f with two.
    if (argc <= 1) return InvokeFunctionCollecting(thisArg, self, 0, nullptr, call.Collecting());
    return InvokeFunctionCollecting(thisArg, self, argc - 1, argv + 1, call.Collecting());
}

twval F_FunctionPrototypeBind(twval self, twval, int32_t argc, twval* argv) {
    CScriptRef* f = ExpectFunction(self, "expected function");
    CScriptRef* c1 = CScriptRef::Clone(f);
    // A function that already carries a bound this keeps it, so f.bind(a).bind(b) still runs with
    // a. The field is written directly, so the collector must be told of the new value through the
    // barrier.
    if (ValueIsNullish(c1->boundThis)) {
        twval thisArg = ArgOrUndefined(argc, argv, 0);
        WriteBarrierValue(c1, thisArg);
        c1->boundThis = thisArg;
    }
    c1->OpDelete(InternAtom("prototype"));

    int32_t extra = std::max(argc - 1, 0);
    CScriptRef* result = c1;
    if (extra > 0) {
        // The wrapper starts as a clone of c1, so it has the same name and length to work from,
        // and is then turned into a native whose target is c1.
        CScriptRef* c2 = CScriptRef::Clone(c1);
        c2->code = reinterpret_cast<void*>(BoundFunctionCall);
        c2->kind = kFunctionNative;
        c2->callEntry = CallScriptFunction;  // through CallFunctionRecord, like any native
        c2->constructHook = BoundFunctionConstruct;
        double length = ES_ToNumber(c2->OpGet(gAtomLength)) - extra;
        // NaN is tested first because std::max(0.0, NaN) returns 0. Binding two arguments to a
        // function of length 3 gives 1, and binding five gives 0.
        length = std::isnan(length) ? std::nan("") : std::max(0.0, length);
        c2->PutOwnProperty(gAtomLength, BoxDouble(length), kAttrConfigurableOnly);
        VXArray* fixed = NewArrayFromValueList(argv + 1, extra, kArrayFillUndefined);
        c2->PutOwnProperty(InternAtom(kBoundArguments), BoxLeaf(fixed), kAttrDefault);
        c2->PutObjectPropertyByAtom(InternAtom(kBoundTarget), c1, kAttrDefault);
        result = c2;
    }

    // The name is still the unprefixed one whichever clone is the result, so one bind adds one
    // prefix: add becomes "bound add", and binding that again gives "bound bound add".
    twval name = result->OpGet(InternAtom("name"));
    std::string boundName = "bound ";
    if (ValueIsString(name)) boundName += ValueCString(name);
    result->PutOwnProperty(InternAtom("name"), BoxStdString(std::move(boundName)), kAttrConfigurableOnly);
    return BoxObject(result);
}

twval BoundFunctionCall(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    CScriptRef* b = ExpectFunction(callee, "expected function");
    twval target = b->OpGet(InternAtom(kBoundTarget));
    twval list = b->OpGet(InternAtom(kBoundArguments));
    VXArray* fixed = ValueAs<VXArray>(list);
    uint32_t fixedCount = fixed ? BoundArgumentCount(list) : 0;
    ArgumentVector args(fixedCount + static_cast<size_t>(std::max(argc, 0)));
    FillBoundArguments(args, fixed, fixedCount, argc, argv);
    // Passes undefined as this because the target is the clone on which bind stored boundThis.
    return InvokeFunctionCollecting(kUndefined, target, args.Count(), args.Data(), call.Collecting());
}

twval BoundFunctionConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    // A construct hook receives the function first and the new target second, so the two are
    // swapped to fit the scope's order of this and callee.
    NativeCallScope call(newTarget, function, argc, argv);
    VXObjectBase* current = CurrentThread().currentFunction;
    uint32_t targetAtom = InternAtom(kBoundTarget);
    twval b = current && current->HasOwnPropertyByAtom(targetAtom) ? BoxObject(current) : function;
    VXObjectBase* bObject = ExpectObject(b, "expected object");
    twval target = bObject->OpGet(targetAtom);
    ExpectFunction(target, "expected function");
    twval list = bObject->OpGet(InternAtom(kBoundArguments));
    VXArray* fixed = ValueAs<VXArray>(list);
    uint32_t fixedCount = fixed ? BoundArgumentCount(list) : 0;
    ArgumentVector args(fixedCount + static_cast<size_t>(std::max(argc, 0)));
    FillBoundArguments(args, fixed, fixedCount, argc, argv);
    // With new on the bound function itself, the target takes its place as new target, because
    // bind deleted the "prototype" that the new object would be given. A different new target,
    // such as a subclass, is kept.
    if (JS_SameValue(b, newTarget, 0)) newTarget = target;
    CScriptRef* targetFunction = ExpectFunction(target, "Invalid call target");
    if (newTarget == kUnset || newTarget == kUndefined) newTarget = target;
    return ConstructCollecting(targetFunction, target, newTarget, args.Count(), args.Data(), call.Collecting());
}

bool OrdinaryHasInstance(const twval& c, const twval& v) {
    // Answers before "prototype" is read, so a primitive on the left gives false even where the
    // next check would raise.
    if (!JS_IsCallable(c) || !ValueToObjectOrNull(v)) return false;
    twval p = JS_GetByName(ValueToObjectOrNull(c), "prototype");
    if (!ValueToObjectOrNull(p)) RaiseScriptError(kTypeError, "ES20202 7.3.21 - 5 - Prototype is not an object");
    // Starts at the value's prototype, not the value, so F.prototype does not count as an instance
    // of F merely by being that object. The walk ends at a null prototype.
    for (twval o = ValueToObjectOrNull(v)->OpGetPrototypeOf(); ValueToObjectOrNull(o);
         o = ValueToObjectOrNull(o)->OpGetPrototypeOf())
        if (JS_SameValue(p, o, 0)) return true;
    return false;
}

twval F_FunctionPrototypeHasInstance(twval self, twval, int32_t argc, twval* argv) {
    return BoxBool(OrdinaryHasInstance(self, ArgOrUndefined(argc, argv, 0)));
}

}  // namespace tw
