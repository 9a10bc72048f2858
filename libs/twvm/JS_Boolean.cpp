/*
 * Gives scripts Boolean: a function that converts when called and makes a wrapper object when
 * constructed, and a prototype with toString and valueOf. The wrapper holds its boolean in the
 * property named by kBooleanData, which both methods read when this is not a bare boolean.
 * BooleanInit ties constructor and prototype together and leaves the prototype and the wrapper
 * maker in gIntrinsics.
 */
#include "twvm/JS_Boolean.h"

#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kBooleanData = "[[BooleanData]]";

// Adapts BooleanObjectCreate to the one-value signature of the gIntrinsics hook by passing the
// value as a list of one argument.
VXObjectBase* BooleanObjectOf(const twval& value) { return BooleanObjectCreate(1, &value); }

twval BooleanCall(twval, twval, int32_t argc, twval* argv) {
    return BoxBool(JS_ToBoolean(ArgOrUndefined(argc, argv, 0)));
}

twval BooleanConstruct(twval, twval, int32_t argc, twval* argv) { return BoxObject(BooleanObjectCreate(argc, argv)); }

twval ProtoToString(twval self, twval, int32_t, twval*) {
    bool b;
    if (ValueIsBool(self)) {
        b = self == kTrue;
    } else {
        VXObjectBase* o = ExpectObject(self, "expected object");
        b = JS_ToBoolean(UnsetToUndefined(o->GetPropertyByName(kBooleanData)));
    }
    return BoxCString(b ? "true" : "false");
}

twval ProtoValueOf(twval self, twval, int32_t, twval*) {
    if (ValueIsBool(self)) return self;
    VXObjectBase* o = ExpectObject(self, "expected object");
    twval data = o->GetPropertyByName(kBooleanData);
    // A missing property is not a boolean either, so an ordinary object ends here instead of
    // reading as false.
    if (!ValueIsBool(data)) JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
    return data;
}

}  // namespace

VXObjectBase* BooleanObjectCreate(int32_t argc, const twval* argv) {
    VXObjectBase* o = OrdinaryObjectCreate();
    if (gIntrinsics.booleanPrototype) o->SetPrototypeRaw(BoxObject(gIntrinsics.booleanPrototype));
    o->extensible = 1;
    o->PutPropertyByName(kBooleanData, BoxBool(JS_ToBoolean(ArgOrUndefined(argc, argv, 0))), kAttrDefault);
    return o;
}

void BooleanInit() {
    VXObjectBase* proto = OrdinaryObjectCreate();
    GCAddPermanentRoot(proto);
    proto->extensible = 1;
    // The prototype is itself a Boolean object holding false, as the standard asks, so
    // Boolean.prototype.valueOf() returns false and does not raise.
    proto->PutPropertyByName(kBooleanData, kFalse, kAttrDefault);
    DefineNativeFunction(proto, InternAtom("toString"), ProtoToString, 0, "toString", kAttrHidden);
    DefineNativeFunction(proto, InternAtom("valueOf"), ProtoValueOf, 0, "valueOf", kAttrHidden);
    gIntrinsics.booleanPrototype = proto;
    gIntrinsics.booleanObjectCreate = BooleanObjectOf;

    CScriptRef* ctor = NewNativeFunction(BooleanCall, 1, true, "");
    // Boolean(0) goes through the call entry and gives the primitive false; new Boolean(0) goes
    // through this hook and gives an object, which is truthy.
    ctor->constructHook = BooleanConstruct;
    if (gIntrinsics.functionPrototype) ctor->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));
    proto->PutObjectPropertyByName("constructor", ctor, kAttrHidden);
    ctor->PutObjectPropertyByName("prototype", proto, kAttrLocked);

    if (VXObjectBase* global = CurrentThread().globalObject)
        global->PutObjectPropertyByName("Boolean", ctor, kAttrHidden);
}

}  // namespace tw
