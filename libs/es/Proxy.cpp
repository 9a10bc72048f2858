// Proxy objects and the Proxy constructor. Every internal method of a proxy reads the handler
// afresh, looks its trap up, and either forwards to the target or calls the trap and checks the
// answer against the target's own property. Property keys reach traps as the text of their atom,
// so a symbol key arrives as a string. A chain of proxies recurses natively once per link: each
// method checks the native stack first, so a long chain ends in the stack RangeError.
#include "es/Proxy.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"
#include "twvm/QuickSort.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// These atoms stay zero until EsProxyInit interns them, and reading or making a proxy uses them,
// so EsProxyInit must run before any proxy exists. The first two name the slots of a proxy; the
// third names the slot where a revoke function keeps the proxy it revokes.
uint32_t gTargetAtom = 0;
uint32_t gHandlerAtom = 0;
uint32_t gRevocableAtom = 0;

// EsProxyInit fills this by position, so the order here and the order of its InternAtom calls must
// stay the same. All members are uint32_t, so a swapped pair would still compile and one trap
// would be looked up under another's name.
struct TrapNames {
    uint32_t getPrototypeOf, setPrototypeOf, isExtensible, preventExtensions, getOwnPropertyDescriptor,
        defineProperty, has, get, set, deleteProperty, ownKeys, apply, construct;
};
TrapNames gTraps{};

// The texts of a revoked proxy, by method.
constexpr const char* kRevokedPrototype = "ES2020 - 9.5.1 - 2";
constexpr const char* kRevokedIsExtensible = "ES2020 - 9.5.3 - 2";
constexpr const char* kRevokedPreventExtensions = "ES2020 - 9.5.4 - 2";
constexpr const char* kRevokedGetOwnProperty = "ES2020 - 9.5.5 - 3";
// Shared by defineProperty, get, set, deleteProperty, ownKeys, apply and construct, so this text
// alone does not tell which of them met the revoked proxy.
constexpr const char* kRevokedOther = "ES2020 - 9.5.10 - 3";

// The attribute byte of a proxy's own "[[ProxyTarget]]" and "[[ProxyHandler]]": without presence
// bits, which every property that scripts define has, so no ordinary object reaches a proxy's
// shape. A read or write site remembers a slot by shape alone; it must never take a proxy for the
// ordinary object it saw there and read or write the proxy's own slots past its traps.
constexpr uint8_t kAttrProxySlot = kAttrConfigurable | kAttrWritable;

twval KeyText(uint32_t atom) { return BoxCString(AtomName(atom)); }

bool SameValue(const twval& x, const twval& y) { return JS_SameValue(x, y, 0); }

// Whether the descriptor has [[Writable]] present and false.
bool SaysNotWritable(const PropertyDescriptor& d) {
    // The presence bit is tested first because a clear writable bit also occurs when the field was
    // left out. A descriptor made from {value: 1} says nothing about writable, so it is not taken
    // as a request for a read-only property.
    return (d.attributes & kAttrWritablePresent) && !(d.attributes & kAttrWritable);
}

// A descriptor keeps a plain value and an accessor in the same field, so the kind is told by what
// the field holds. An absent descriptor is not data either, so callers need no separate test
// before relying on a true answer.
bool IsData(PropertyDescriptor d) { return !d.absent && !DescriptorAccessor(d.value); }

// The lookup goes through the object's own operation table, so a target that is itself a proxy
// runs its getOwnPropertyDescriptor trap here and may run script or throw. The null cache means
// that nothing is remembered about the slot.
PropertyDescriptor OwnProperty(VXObjectBase* o, uint32_t atom) {
    PropertyDescriptor d;
    o->ops->getOwnProperty(&d, o, atom, nullptr);
    return d;
}

// One internal method of a proxy: the handler, the target and the trap, held in handles while the
// trap runs, since the trap may revoke the proxy and collect.
class TrapCall {
public:
    // Handler and target are read once and held before the trap lookup, because JS_GetMethod may
    // run a getter on the handler. If that getter or the trap revokes the proxy, this call still
    // finishes with the pair it started with, and only the next one sees the revocation.
    // ProxyRevoke writes null into both slots, which is what raises the revoked text here.
    TrapCall(VXObjectBase* proxy, const char* revokedText, uint32_t trapAtom, bool collecting)
        : collecting_(collecting) {
        CheckNativeStack();
        handles_.HoldObject(proxy);
        handler = ValueToObjectOrNull(proxy->GetPropertyByAtom(gHandlerAtom));
        target = ValueToObjectOrNull(proxy->GetPropertyByAtom(gTargetAtom));
        if (!handler || !target) JS_ThrowTypeError(revokedText);
        handles_.HoldObject(handler);
        handles_.HoldObject(target);
        handles_.HoldSpan(arguments_, kMaxArguments);
        trap = handles_.Hold(JS_GetMethod(BoxObject(handler), trapAtom));
    }
    // The handle scope is given the address of this object's own argument array, so a copy would
    // carry a scope that refers to the array of another TrapCall.
    TrapCall(const TrapCall&) = delete;
    TrapCall& operator=(const TrapCall&) = delete;

    // Undefined is the one value that means there is no trap. Each internal method tests this
    // before Call and otherwise forwards the operation to the target.
    bool HasTrap() const { return trap != kUndefined; }
    bool Collecting() const { return collecting_; }

    // Calls the trap with the handler as this; the result is held for the checks that follow.
    twval Call(std::initializer_list<twval> args) {
        // The arguments are copied into the array that the constructor already holds, so they stay
        // alive while the trap runs. The copy has no bounds check: kMaxArguments must grow before
        // any trap is given a fifth argument.
        int32_t argc = 0;
        for (const twval& arg : args) arguments_[argc++] = arg;
        return handles_.Hold(InvokeFunctionCollecting(BoxObject(handler), trap, argc, arguments_, collecting_));
    }
    HandleScope& Handles() { return handles_; }

    // Plain pointers, kept alive by handles_ for as long as this object lives. They must not be
    // used after the TrapCall is gone unless something else holds the objects.
    VXObjectBase* handler = nullptr;
    VXObjectBase* target = nullptr;
    twval trap = kUndefined;

private:
    static constexpr int32_t kMaxArguments = 4;  // the set trap's

    HandleScope handles_;
    bool collecting_;
    // Set to undefined before the constructor's body holds the span, so a collection during the
    // trap lookup finds valid values in all four places.
    twval arguments_[kMaxArguments] = {kUndefined, kUndefined, kUndefined, kUndefined};
};

// ---- the internal methods ----

twval ProxyGetPrototypeOf(VXObjectBase* proxy) {
    // The trap may answer an object or null; undefined and other primitives throw. While the
    // target is extensible any such answer stands. Once it is not, its prototype is fixed and the
    // answer must be the same value: for a frozen target with prototype P, a trap that returns
    // null throws.
    TrapCall call(proxy, kRevokedPrototype, gTraps.getPrototypeOf, CallFromNativeCollects());
    if (!call.HasTrap()) return call.target->OpGetPrototypeOf();
    const twval result = call.Call({BoxObject(call.target)});
    if (result != kNull && !ValueToObjectOrNull(result)) JS_ThrowTypeError("ES2020 - 9.5.1 - 8");
    if (call.target->OpIsExtensible()) return result;
    if (!SameValue(result, call.target->OpGetPrototypeOf())) JS_ThrowTypeError("ES2020 - 9.5.1 - 12");
    return result;
}

bool ProxySetPrototypeOf(VXObjectBase* proxy, twval prototype) {
    TrapCall call(proxy, kRevokedPrototype, gTraps.setPrototypeOf, CallFromNativeCollects());
    if (!call.HasTrap()) return call.target->OpSetPrototypeOf(prototype);
    // The trap and the later comparison must see null for "no prototype", not the internal unset
    // value. The forward above passes the prototype on as it came, since the target's own
    // operation takes the same form.
    const twval given = prototype == kUnset ? kNull : prototype;
    // A falsy answer is a plain refusal and is returned without checks. A truthy one claims
    // success, which is tested only when the target is not extensible: the prototype asked for
    // must then be the one it already has.
    if (!JS_ToBoolean(call.Call({BoxObject(call.target), given}))) return false;
    if (call.target->OpIsExtensible()) return true;
    if (!SameValue(given, call.target->OpGetPrototypeOf())) JS_ThrowTypeError("ES2020 - 9.5.2 - 13");
    return true;
}

bool ProxyIsExtensible(VXObjectBase* proxy) {
    TrapCall call(proxy, kRevokedIsExtensible, gTraps.isExtensible, CallFromNativeCollects());
    if (!call.HasTrap()) return call.target->OpIsExtensible();
    const bool result = JS_ToBoolean(call.Call({BoxObject(call.target)}));
    // The trap cannot choose its answer: both true for a non-extensible target and false for an
    // extensible one throw. The target is asked after the trap, so a trap that calls
    // Object.preventExtensions(target) has to answer false.
    if (result != call.target->OpIsExtensible()) JS_ThrowTypeError("ES2020 - 9.5.3 - 9");
    return result;
}

bool ProxyPreventExtensions(VXObjectBase* proxy) {
    TrapCall call(proxy, kRevokedPreventExtensions, gTraps.preventExtensions, CallFromNativeCollects());
    if (!call.HasTrap()) return call.target->OpPreventExtensions();
    if (!JS_ToBoolean(call.Call({BoxObject(call.target)}))) return false;
    // A truthy answer is accepted only if the target really is non-extensible by now, so the trap
    // must have made it so itself; nothing here does it on the trap's behalf.
    if (call.target->OpIsExtensible()) JS_ThrowTypeError("ES2020 - 9.5.4 - 8.b");
    return true;
}

// Without a trap the target's descriptor is copied out. With one, the answer is undefined or a
// descriptor object, and either is compared with the target's property. The value in out is held
// only until this method returns, so a caller that keeps it longer must hold it.
PropertyDescriptor* ProxyGetOwnProperty(PropertyDescriptor* out, VXObjectBase* proxy, uint32_t atom,
                                        PropertySlotCache*) {
    // The caller's cache is never filled: its shape test would read the proxy's own slots.
    TrapCall call(proxy, kRevokedGetOwnProperty, gTraps.getOwnPropertyDescriptor, CallFromNativeCollects());
    if (!call.HasTrap()) {
        *out = OwnProperty(call.target, atom);
        return out;
    }
    const twval result = call.Call({BoxObject(call.target), KeyText(atom)});
    if (result != kUndefined && !ValueToObjectOrNull(result)) JS_ThrowTypeError("ES2020 - 9.5.5 - 9");
    // Read after the trap has run, so the checks judge the target as the trap left it. A trap that
    // deletes the property from an extensible target and then returns undefined passes.
    const PropertyDescriptor targetDesc = OwnProperty(call.target, atom);
    // The trap may hide a property only if the target could really lose it: the property must be
    // configurable and the target extensible. If the target has no such property, undefined is the
    // truth and passes at once.
    if (result == kUndefined) {
        if (!targetDesc.absent) {
            if (!targetDesc.Configurable()) JS_ThrowTypeError("ES2020 - 9.5.5 - 11.b");
            if (!call.target->OpIsExtensible()) JS_ThrowTypeError("ES2020 - 9.5.5 - 11.d");
        }
        *out = PropertyDescriptor::Absent();
        return out;
    }
    // The result is not used, but the call has an effect: when the target is itself a proxy, its
    // isExtensible trap runs here, before the answer's fields are read, and may throw.
    call.target->OpIsExtensible();
    PropertyDescriptor resultDesc = JS_ToPropertyDescriptor(result, call.Collecting());
    call.Handles().Hold(resultDesc.value);
    // A non-configurable answer is a promise that the property will stay, so the target must have
    // it and have it non-configurable. For a target {x: 1} made by a literal, answering {value: 1,
    // configurable: false} throws. The inner test also refuses to report a read-only property
    // while the target's data property can still be written.
    if (!resultDesc.Configurable()) {
        if (targetDesc.absent || targetDesc.Configurable()) JS_ThrowTypeError("ES2020 - 9.5.5 - 17.a.i");
        if (SaysNotWritable(resultDesc) && IsData(targetDesc) && targetDesc.Writable())
            JS_ThrowTypeError("ES2020 - 9.5.5 - 17.b.i");
    }
    *out = resultDesc;
    return out;
}

bool ProxyDefineOwnProperty(VXObjectBase* proxy, uint32_t atom, const PropertyDescriptor& desc) {
    TrapCall call(proxy, kRevokedOther, gTraps.defineProperty, CallFromNativeCollects());
    if (!call.HasTrap()) return JS_DefineOwnProperty(call.target, atom, desc);
    // A copy of the caller's descriptor, so that the checks after the trap work on the fields the
    // call began with, and its value can be held while script runs.
    const PropertyDescriptor given = desc;
    call.Handles().Hold(given.value);
    const twval descObject = call.Handles().Hold(JS_FromPropertyDescriptor(given));
    if (!JS_ToBoolean(call.Call({BoxObject(call.target), KeyText(atom), descObject}))) return false;
    const PropertyDescriptor targetDesc = OwnProperty(call.target, atom);
    const bool extensible = call.target->OpIsExtensible();
    // True only when configurable was given and is false. A descriptor without the field, such as
    // one from {value: 1}, does not count as setting it.
    const bool settingConfigFalse =
        (given.attributes & kAttrConfigurablePresent) && !(given.attributes & kAttrConfigurable);
    // The trap claims success although the target has no such property. That is accepted only if
    // the target could still gain it, and if the caller did not ask for a non-configurable
    // property, which would promise something the target does not have.
    if (targetDesc.absent) {
        if (!extensible) JS_ThrowTypeError("ES2020 - 9.5.6 - 15.a");
        if (settingConfigFalse) JS_ThrowTypeError("ES2020 - 9.5.6 - 15.b");
        return true;
    }
    // Here the target has the property. The claim throws if it would make the property look more
    // fixed than it is: non-configurable while the target's is configurable, or read-only while
    // the target's non-configurable data property is still writable.
    if (settingConfigFalse && targetDesc.Configurable()) JS_ThrowTypeError("ES2020 - 9.5.6 - 16.b");
    if (IsData(targetDesc) && !targetDesc.Configurable() && targetDesc.Writable() && SaysNotWritable(given))
        JS_ThrowTypeError("ES2020 - 9.5.6 - 16.c.i");
    return true;
}

bool ProxyHasProperty(VXObjectBase* proxy, uint32_t atom) {
    TrapCall call(proxy, kRevokedPrototype, gTraps.has, CallFromNativeCollects());
    if (!call.HasTrap()) return call.target->ops->hasProperty(call.target, atom);
    // A truthy answer needs no check, even for a key that the target does not have.
    if (JS_ToBoolean(call.Call({BoxObject(call.target), KeyText(atom)}))) return true;
    const PropertyDescriptor targetDesc = OwnProperty(call.target, atom);
    if (!targetDesc.absent && !call.target->OpIsExtensible()) JS_ThrowTypeError("ES2020 - 9.5.7 - 9.b.iii");
    return false;
}

// The cache only tells what kind of caller this is; it is neither filled nor passed on. The
// receiver is held separately because it need not be the proxy: it can be an object that inherits
// from it.
twval ProxyGet(VXObjectBase* proxy, uint32_t atom, twval receiver, PropertySlotCache* cache) {
    // A cache comes from an instruction routine, whose frame may let getters collect.
    const bool collecting = (cache && RunningFrameCollects()) || CallFromNativeCollects();
    TrapCall call(proxy, kRevokedOther, gTraps.get, collecting);
    call.Handles().Hold(receiver);
    // The original receiver is passed on, so that a getter found on the target runs with it as
    // this instead of with the bare target.
    if (!call.HasTrap()) return GetCollecting(call.target, atom, receiver, collecting);
    const twval result = call.Call({BoxObject(call.target), KeyText(atom), receiver});
    const PropertyDescriptor targetDesc = OwnProperty(call.target, atom);
    // Only a non-configurable own property of the target limits the answer. A read-only one must
    // be reported with its exact value: for a frozen {x: 1}, a trap that returns 2 for x throws.
    // An accessor without a getter, or a missing accessor record, allows only undefined.
    if (!targetDesc.absent && !targetDesc.Configurable()) {
        if (IsData(targetDesc)) {
            if (!targetDesc.Writable() && !SameValue(result, targetDesc.value))
                JS_ThrowTypeError("ES2020 - 9.5.9 - 11 - a.i");
        } else {
            VXAccessor* accessor = DescriptorAccessor(targetDesc.value);
            if ((!accessor || !accessor->HasGetter()) && result != kUndefined)
                JS_ThrowTypeError("ES2020 - 9.5.9 - 11 - b.i");
        }
    }
    return result;
}

// The parameters come as value then atom, while SetCollecting takes atom then value. As in
// ProxyGet, the cache serves only to decide whether the trap may collect.
bool ProxySet(VXObjectBase* proxy, twval value, uint32_t atom, VXObjectBase* receiver, PropertySlotCache* cache) {
    const bool collecting = (cache && RunningFrameCollects()) || CallFromNativeCollects();
    TrapCall call(proxy, kRevokedOther, gTraps.set, collecting);
    call.Handles().Hold(value);
    call.Handles().HoldObject(receiver);
    if (!call.HasTrap()) return SetCollecting(call.target, atom, value, receiver, collecting);
    // A falsy answer is returned as false without raising an error; what a refused write means is
    // left to the caller.
    if (!JS_ToBoolean(call.Call({BoxObject(call.target), KeyText(atom), value, BoxObject(receiver)}))) return false;
    const PropertyDescriptor targetDesc = OwnProperty(call.target, atom);
    // The trap says that it stored the value, which cannot be true of a read-only non-configurable
    // property unless the value is the one already there, nor of a non-configurable accessor
    // without a setter.
    if (!targetDesc.absent && !targetDesc.Configurable()) {
        if (IsData(targetDesc)) {
            if (!targetDesc.Writable() && !SameValue(value, targetDesc.value))
                JS_ThrowTypeError("ES2020 - 9.5.9 - 11 - a.i");
        } else {
            VXAccessor* accessor = DescriptorAccessor(targetDesc.value);
            if (!accessor || !accessor->HasSetter()) JS_ThrowTypeError("ES2020 - 9.5.9 - 11 - b.i");
        }
    }
    return true;
}

// Unlike the other yes-or-no methods of the table, this one returns a boxed boolean, so callers
// convert it before testing it.
twval ProxyDelete(VXObjectBase* proxy, uint32_t atom) {
    TrapCall call(proxy, kRevokedOther, gTraps.deleteProperty, CallFromNativeCollects());
    if (!call.HasTrap()) return call.target->OpDelete(atom);
    if (!JS_ToBoolean(call.Call({BoxObject(call.target), KeyText(atom)}))) return kFalse;
    const PropertyDescriptor targetDesc = OwnProperty(call.target, atom);
    // A trap that really removed the property leaves nothing to check. If the property is still
    // there, a truthy answer passes only when it is configurable and the target is extensible.
    if (targetDesc.absent) return kTrue;
    if (!targetDesc.Configurable()) JS_ThrowTypeError("ES2020 - 9.5.10 - 12");
    if (!call.target->OpIsExtensible()) JS_ThrowTypeError("ES2020 - 9.5.10 - 14");
    return kTrue;
}

// Property keys compare as keys: strings by text, symbols by identity, which their atoms give.
uint32_t KeyAtom(const twval& key) {
    // Symbols are taken first, since ToString refuses them. Everything else is interned by its
    // text, so key lists can be compared as plain integers.
    if (ValueKind(key) == kKindSymbol) return ValueSymbolAtom(key);
    return InternAtom(ES_ToString(key)->Text());
}

// Strikes one occurrence of the key from the list; false when it is not there.
bool Strike(std::vector<uint32_t>& keys, uint32_t key) {
    // Only one occurrence goes, so a key that the trap listed twice stays in the list once.
    // ProxyOwnPropertyKeys relies on this: for a non-extensible target {a}, the answer ["a", "a"]
    // leaves one "a" over and throws.
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (*it != key) continue;
        keys.erase(it);
        return true;
    }
    return false;
}

// Keys are added to the caller's list only after every check has passed, so a failed check leaves
// the list as it was.
void ProxyOwnPropertyKeys(VXObjectBase* proxy, std::vector<twval>& keys) {
    TrapCall call(proxy, kRevokedOther, gTraps.ownKeys, CallFromNativeCollects());
    if (!call.HasTrap()) {
        call.target->OpOwnPropertyKeys(keys);
        return;
    }
    const twval result = call.Call({BoxObject(call.target)});
    std::vector<twval> trapResult;
    // The vector is held while still empty, because filling it reads the trap's array-like, which
    // can run getters.
    call.Handles().HoldVector(trapResult);
    JS_CreateListFromArrayLike(trapResult, result);

    const bool extensibleTarget = call.target->OpIsExtensible();
    std::vector<twval> targetKeys;
    call.Handles().HoldVector(targetKeys);
    call.target->OpOwnPropertyKeys(targetKeys);
    std::vector<uint32_t> configurable, nonConfigurable;
    for (const twval& key : targetKeys) {
        const uint32_t atom = KeyAtom(key);
        // For a proxy target this runs script, which may have removed the key since it was listed;
        // such a key counts as configurable.
        const PropertyDescriptor d = OwnProperty(call.target, atom);
        (d.absent || d.Configurable() ? configurable : nonConfigurable).push_back(atom);
    }
    // With an extensible target and no fixed keys, nothing is forced on the trap: it may leave
    // keys out or add ones the target lacks.
    if (extensibleTarget && nonConfigurable.empty()) {
        keys.insert(keys.end(), trapResult.begin(), trapResult.end());
        return;
    }
    std::vector<uint32_t> unchecked;
    unchecked.reserve(trapResult.size());
    for (const twval& key : trapResult) unchecked.push_back(KeyAtom(key));
    for (uint32_t key : nonConfigurable)
        if (!Strike(unchecked, key)) JS_ThrowTypeError("ES2020 - 9.5.11 - 19.a");
    // A non-extensible target allows neither missing nor extra keys. With configurable a and b,
    // the answer ["a"] fails while striking b, and ["a", "b", "c"] leaves c over and throws. An
    // extensible target needs only its non-configurable keys listed.
    if (!extensibleTarget) {
        for (uint32_t key : configurable)
            if (!Strike(unchecked, key)) JS_ThrowTypeError("ES2020 - 9.5.11 - 21.a");
        if (!unchecked.empty()) JS_ThrowTypeError("ES2020 - 9.5.11 - 22");
    }
    keys.insert(keys.end(), trapResult.begin(), trapResult.end());
}

// ---- call and construct ----

// The call hook: the callee is the proxy.
twval ProxyCall(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope scope(self, callee, argc, argv);
    TrapCall call(ValueToObjectOrNull(callee), kRevokedOther, gTraps.apply, scope.Collecting());
    if (!call.HasTrap())
        return InvokeFunctionCollecting(self, BoxObject(call.target), argc, argv, scope.Collecting());
    // The trap takes the arguments as one array, built only when there is a trap; the forward
    // above passes argv itself.
    const twval arguments = call.Handles().Hold(CreateArrayFromValues(argc, argv));
    return call.Call({BoxObject(call.target), self, arguments});
}

// The construct hook: (the proxy, new target, arguments). Whatever the trap returns is the result.
twval ProxyConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    // The new target stands in the place of this, so the scope holds it together with the proxy
    // and the arguments.
    NativeCallScope scope(newTarget, function, argc, argv);
    TrapCall call(ValueToObjectOrNull(function), kRevokedOther, gTraps.construct, scope.Collecting());
    if (!call.HasTrap()) {
        CScriptRef* target = ExpectFunction(BoxObject(call.target), "Invalid call target");
        return ConstructCollecting(target, BoxObject(target), newTarget, argc, argv, scope.Collecting());
    }
    const twval arguments = call.Handles().Hold(CreateArrayFromValues(argc, argv));
    // The argument array comes second and the new target last, whereas the apply trap takes its
    // array last.
    return call.Call({BoxObject(call.target), arguments, newTarget});
}

// ---- the constructor ----

bool IsRevokedProxy(const twval& value) {
    // Testing the handler alone is enough, since ProxyRevoke clears both slots together.
    if (!IsProxy(value)) return false;
    return !ValueToObjectOrNull(ValueToObjectOrNull(value)->GetPropertyByAtom(gHandlerAtom));
}

// Reached when Proxy is called without new, which always throws. Construction goes through
// ProxyConstructHook, which EsProxyInit installs on the same function.
twval ProxyFunctionCall(twval, twval, int32_t, twval*) { JS_ThrowReferenceError("ES2020 - 25.6.3 - p4"); }

twval ProxyConstructHook(twval, twval, int32_t argc, twval* argv) {
    return BoxObject(ProxyCreate(ArgOrUndefined(argc, argv, 0), ArgOrUndefined(argc, argv, 1)));
}

twval ProxyRevoke(twval, twval callee, int32_t, twval*) {
    VXObjectBase* revoke = ValueToObjectOrNull(callee);
    // The function finds its proxy through its own slot on the callee. The slot becomes null after
    // the first run, so a second call returns undefined and changes nothing.
    if (!revoke || !revoke->HasOwnPropertyByAtom(gRevocableAtom)) JS_ThrowTypeError("type error");
    VXObjectBase* proxy = ValueToObjectOrNull(revoke->GetPropertyByAtom(gRevocableAtom));
    if (!proxy) return kUndefined;
    proxy->SetPropertyByAtom(gTargetAtom, kNull);
    proxy->SetPropertyByAtom(gHandlerAtom, kNull);
    revoke->SetPropertyByAtom(gRevocableAtom, kNull);
    return kUndefined;
}

twval ProxyRevocable(twval self, twval, int32_t argc, twval* argv) {
    try {
        // Only the check matters, and the converted object is dropped: a receiver that has no
        // object form is reported as the "self" argument of revocable.
        ES_ToObject(self);
    } catch (const ScriptException& e) {
        ArgumentInvalidError("revocable", "self", e.value);
    }
    HandleScope handles;
    VXObjectBase* proxy = ProxyCreate(ArgOrUndefined(argc, argv, 0), ArgOrUndefined(argc, argv, 1));
    // Held before the revoke function is allocated, since until the slot below is written nothing
    // else here refers to the proxy.
    handles.HoldObject(proxy);
    CScriptRef* revoke = NewNativeFunction(ProxyRevoke, 0, false, "");
    handles.HoldObject(revoke);
    revoke->PutOwnProperty(gRevocableAtom, BoxObject(proxy), kAttrHidden);
    VXObjectBase* result = NewEmptyObject();
    JS_CreateDataProperty(result, InternAtom("proxy"), BoxObject(proxy));
    JS_CreateDataProperty(result, InternAtom("revoke"), BoxObject(revoke));
    return BoxObject(result);
}

}  // namespace

// The entries are matched to ObjectOps by position. ProxyIsExtensible and ProxyPreventExtensions
// have the same signature, so swapping them would compile and misbehave. Calling and constructing
// are not in this table: ProxyCreate sets those hooks on each proxy.
const ObjectOps kProxyObjectOps = {
    ProxyGet,
    ProxySet,
    ProxyGetOwnProperty,
    ProxyDelete,
    ProxyDefineOwnProperty,
    ProxySetPrototypeOf,
    ProxyGetPrototypeOf,
    ProxyOwnPropertyKeys,
    ProxyHasProperty,
    ProxyIsExtensible,
    ProxyPreventExtensions,
};

VXProxyObject::VXProxyObject() : TaggedInherit(&kProxyObjectOps) {}

bool IsProxy(const twval& value) {
    VXObjectBase* o = ValueToObjectOrNull(value);
    return o && o->IsOfType(VXProxyObject::StaticTypeId());
}

// The target is checked completely before the handler, so when both are bad the target's error is
// raised. Either may itself be a proxy, as long as it has not been revoked.
VXObjectBase* ProxyCreate(const twval& target, const twval& handler) {
    if (!ValueToObjectOrNull(target)) JS_ThrowTypeError("ES2020 - 9.5.14 - 1");
    if (IsRevokedProxy(target)) JS_ThrowTypeError("ES2020 - 9.5.14 - 2");
    if (!ValueToObjectOrNull(handler)) JS_ThrowTypeError("ES2020 - 9.5.14 - 3");
    if (IsRevokedProxy(handler)) JS_ThrowTypeError("ES2020 - 9.5.14 - 4");
    auto* proxy = new VXProxyObject();
    // The proxy's own prototype is never read: its methods ask the target's.
    proxy->extensible = 1;
    proxy->name = "";
    // The hooks are chosen once, from the target as it is now, and revoking does not remove them.
    // Calling a revoked function proxy therefore still reaches ProxyCall, where TrapCall raises
    // the TypeError.
    if (JS_IsCallable(target)) {
        proxy->callEntry = ProxyCall;
        if (JS_IsConstructor(target)) {
            proxy->constructHook = ProxyConstruct;
            proxy->PutOwnProperty(InternAtom("constructor"), BoxObject(proxy), kAttrHidden);
        }
    }
    // These writes, and the reads by GetPropertyByAtom in TrapCall and IsRevokedProxy, work on the
    // proxy's own storage and not through its operation table. Going through the table would look
    // up a trap, which needs these very slots.
    proxy->PutOwnProperty(gTargetAtom, target, kAttrProxySlot);
    proxy->PutOwnProperty(gHandlerAtom, handler, kAttrProxySlot);
    return proxy;
}

void EsProxyInit() {
    gTargetAtom = InternAtom("[[ProxyTarget]]");
    gHandlerAtom = InternAtom("[[ProxyHandler]]");
    gRevocableAtom = InternAtom("[[RevocableProxy]]");
    gTraps = TrapNames{InternAtom("getPrototypeOf"), InternAtom("setPrototypeOf"), InternAtom("isExtensible"),
                       InternAtom("preventExtensions"), InternAtom("getOwnPropertyDescriptor"),
                       InternAtom("defineProperty"), InternAtom("has"), InternAtom("get"), InternAtom("set"),
                       InternAtom("deleteProperty"), InternAtom("ownKeys"), InternAtom("apply"),
                       InternAtom("construct")};
    CScriptRef* proxy = NewNativeFunction(ProxyFunctionCall, 2, true, "Proxy");
    proxy->constructHook = ProxyConstructHook;
    // Proxy has no "prototype": a proxy's prototype is its target's.
    VXObjectBase* global = CurrentThread().globalObject;
    global->PutOwnProperty(InternAtom("Proxy"), BoxObject(proxy), kAttrBuiltinMethod);
    DefineNativeFunction(proxy, InternAtom("revocable"), ProxyRevocable, 2, "revocable", kAttrBuiltinMethod);
}

}  // namespace tw
