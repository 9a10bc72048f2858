// Reflect: each function performs one internal method of its target, so it reaches a proxy's traps
// as any other caller does. Targets are converted to objects (a primitive runs on its box) and
// property keys go through ToString, so a symbol key is refused; apply and construct take their
// arguments from an Array only.
#include "es/Reflect.h"

#include <cstdint>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// The argument as an object; a value with none is reported as the named argument of the function.
VXObjectBase* ObjectArgument(const twval& value, const char* function, const char* argument) {
    // An object is returned as it is, so its identity is kept; only a primitive gets a new box.
    // When conversion fails, the error is raised again with the names: Reflect.has(null, "a")
    // reports "target" of "has".
    if (VXObjectBase* o = ValueToObjectOrNull(value)) return o;
    try {
        return ES_ToObject(value);
    } catch (const ScriptException& e) {
        ArgumentInvalidError(function, argument, e.value);
    }
}

// The number 1 and the string "1" give the same atom. An object used as key runs its own toString
// here, so this step can run script and throw before the operation starts.
uint32_t KeyArgument(const twval& key) { return InternAtom(ES_ToString(key)->Text()); }

// The elements of an Array argument; anything else is reported as the named argument.
void ArrayArgument(std::vector<twval>& out, const twval& value, const char* function) {
    // The type is checked before any element is read, so an array-like such as {length: 0} is
    // refused without running its getters.
    if (!ValueAs<VXArray>(value)) ArgumentInvalidError(function, "argumentsList", NewErrorValue(kTypeError, "type error"));
    JS_CreateListFromArrayLike(out, value);
}

// The receiver of get and set: the target when undefined, else it must be an object.
VXObjectBase* ReceiverArgument(int32_t argc, twval* argv, int32_t index, VXObjectBase* target) {
    const twval receiver = ArgOrUndefined(argc, argv, index);
    if (receiver == kUndefined) return target;
    VXObjectBase* o = ValueToObjectOrNull(receiver);
    if (!o) JS_ThrowError("expected object");
    return o;
}

// Each function holds its this, callee and arguments (NativeCallScope) so that traps and getters
// it reaches may collect; the target's box, when it made one, is held with them.
struct ReflectCall {
    ReflectCall(twval self, twval callee, int32_t argc, twval* argv, const char* name)
        : scope(self, callee, argc, argv),
          target(ObjectArgument(ArgOrUndefined(argc, argv, 0), name, "target")) {
        scope.Handles().HoldObject(target);
    }
    // Must stay declared before target. Members are initialised in this order, so the arguments
    // are already held when ObjectArgument allocates a box or throws.
    NativeCallScope scope;
    VXObjectBase* target;
};

twval ReflectApply(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope scope(self, callee, argc, argv);
    const twval target = ArgOrUndefined(argc, argv, 0);
    VXObjectBase* thisObject = ObjectArgument(ArgOrUndefined(argc, argv, 1), "apply", "thisArgument");
    scope.Handles().HoldObject(thisObject);
    std::vector<twval> arguments;
    // Held while empty, so that elements already copied stay alive if a getter on a later one
    // collects.
    scope.Handles().HoldVector(arguments);
    ArrayArgument(arguments, ArgOrUndefined(argc, argv, 2), "apply");
    // Tested last: a bad this value or argument list is reported first, even when the target
    // cannot be called either.
    if (!JS_IsCallable(target)) JS_ThrowTypeError("ES2020 - 26.1.1 - 1");
    return InvokeFunctionCollecting(BoxObject(thisObject), target, static_cast<int32_t>(arguments.size()),
                                    arguments.data(), scope.Collecting());
}

twval ReflectConstruct(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope scope(self, callee, argc, argv);
    const twval target = ArgOrUndefined(argc, argv, 0);
    std::vector<twval> arguments;
    scope.Handles().HoldVector(arguments);
    ArrayArgument(arguments, ArgOrUndefined(argc, argv, 1), "construct");
    if (!JS_IsConstructor(target)) JS_ThrowTypeError("ES2020 - 26.1.2 - 1");
    twval newTarget = ArgOrUndefined(argc, argv, 2);
    // Without a third argument the target is its own new target. Reflect.construct(A, [], B) runs
    // A's code with B as new target, and B must be a constructor as well.
    if (newTarget == kUndefined) newTarget = target;
    if (!JS_IsConstructor(newTarget)) JS_ThrowTypeError("ES2020 - 26.1.2 - 3");
    // ValueToFunction is given the target only after JS_IsConstructor has accepted it.
    return ConstructCollecting(ValueToFunction(target), target, newTarget, static_cast<int32_t>(arguments.size()),
                               arguments.data(), scope.Collecting());
}

twval ReflectDefineProperty(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "defineProperty");
    // The key is converted before the descriptor is read, and both can run script, so this order
    // can be seen from outside.
    const uint32_t atom = KeyArgument(ArgOrUndefined(argc, argv, 1));
    PropertyDescriptor desc = JS_ToPropertyDescriptor(ArgOrUndefined(argc, argv, 2), call.scope.Collecting());
    // The value may have come from a getter on the descriptor object, in which case nothing else
    // need refer to it while the definition runs a proxy's trap.
    call.scope.Handles().Hold(desc.value);
    // A refused definition comes back as false and is not turned into an error here; a proxy's
    // trap can still throw.
    return BoxBool(JS_DefineOwnProperty(call.target, atom, desc));
}

twval ReflectDeleteProperty(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "deleteProperty");
    // OpDelete answers with a script value, as ProxyDelete shows, so it is reduced to a boolean
    // and boxed again.
    return BoxBool(JS_ToBoolean(call.target->OpDelete(KeyArgument(ArgOrUndefined(argc, argv, 1)))));
}

twval ReflectGet(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "get");
    const uint32_t atom = KeyArgument(ArgOrUndefined(argc, argv, 1));
    VXObjectBase* receiver = ReceiverArgument(argc, argv, 2, call.target);
    // The conversion keeps the VM's internal unset value from reaching scripts.
    return UnsetToUndefined(GetCollecting(call.target, atom, BoxObject(receiver), call.scope.Collecting()));
}

twval ReflectSet(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "set");
    const uint32_t atom = KeyArgument(ArgOrUndefined(argc, argv, 1));
    // The receiver is the fourth argument here, because the value to store takes the third place;
    // in get it is the third.
    VXObjectBase* receiver = ReceiverArgument(argc, argv, 3, call.target);
    return BoxBool(SetCollecting(call.target, atom, ArgOrUndefined(argc, argv, 2), receiver, call.scope.Collecting()));
}

twval ReflectGetOwnPropertyDescriptor(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "getOwnPropertyDescriptor");
    return JS_FromPropertyDescriptor(call.target->OpGetOwnProperty(KeyArgument(ArgOrUndefined(argc, argv, 1))));
}

twval ReflectGetPrototypeOf(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "getPrototypeOf");
    return call.target->OpGetPrototypeOf();
}

twval ReflectHas(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "has");
    return BoxBool(call.target->OpHasProperty(KeyArgument(ArgOrUndefined(argc, argv, 1))));
}

twval ReflectIsExtensible(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "isExtensible");
    return BoxBool(JS_IsExtensible(call.target));
}

twval ReflectOwnKeys(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "ownKeys");
    std::vector<twval> keys;
    // The list must start empty, since a proxy's OpOwnPropertyKeys appends to it, and it is held
    // because the traps on the way may collect.
    call.scope.Handles().HoldVector(keys);
    call.target->OpOwnPropertyKeys(keys);
    return CreateArrayFromList(keys);
}

twval ReflectPreventExtensions(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "preventExtensions");
    // For a proxy whose trap refuses, this gives false; a trap that claims success while its
    // target is still extensible throws.
    return BoxBool(call.target->OpPreventExtensions());
}

twval ReflectSetPrototypeOf(twval self, twval callee, int32_t argc, twval* argv) {
    ReflectCall call(self, callee, argc, argv, "setPrototypeOf");
    // The prototype is passed on unconverted, and a refusal by the target comes back as false.
    return BoxBool(call.target->OpSetPrototypeOf(ArgOrUndefined(argc, argv, 1)));
}

}  // namespace

void EsReflectInit() {
    VXObjectBase* reflect = FindOrMakeHiddenPrototype("[[Object]]", "Reflect", kAttrBuiltinMethod);
    // The names here are repeated as literals in the functions above, which use them in argument
    // errors, so a renamed member must be changed in both places.
    static const NativeMember kMembers[] = {
        {"apply", ReflectApply, 3},
        {"construct", ReflectConstruct, 3},
        {"defineProperty", ReflectDefineProperty, 3},
        {"deleteProperty", ReflectDeleteProperty, 2},
        {"get", ReflectGet, 3},
        {"getOwnPropertyDescriptor", ReflectGetOwnPropertyDescriptor, 2},
        {"getPrototypeOf", ReflectGetPrototypeOf, 1},
        {"has", ReflectHas, 2},
        {"isExtensible", ReflectIsExtensible, 1},
        {"ownKeys", ReflectOwnKeys, 1},
        {"preventExtensions", ReflectPreventExtensions, 1},
        {"set", ReflectSet, 4},
        {"setPrototypeOf", ReflectSetPrototypeOf, 2},
    };
    DefineNativeMembers(reflect, kMembers, kAttrBuiltinMethod);
}

}  // namespace tw
