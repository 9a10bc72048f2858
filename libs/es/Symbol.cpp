/*
 * Builds the Symbol function, its prototype and the registry behind Symbol.for. EsSymbolInit must
 * run first: it creates the prototype and registry, roots both and stores them in gIntrinsics and
 * gRegistry, which the other functions read. A symbol value is a boxed leaf holding an atom, its
 * identity as a property key, and an optional description. The prototype methods get from receiver
 * to symbol through JS_ThisSymbolValue, which also unwraps the objects JS_SymbolToObject makes.
 * Symbol.for reaches the registry through its receiver, Symbol.keyFor through gRegistry.
 */
#include "es/Symbol.h"

#include <optional>
#include <string>

#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/EsErrors.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kSymbolData = "[[SymbolData]]";
constexpr const char* kRegistryName = "[[SymbolInternalShared]]";

// The registry of Symbol.for: key atoms to their symbols. Also hung off the Symbol function; the
// root keeps it for keyFor when a script replaces the global Symbol.
VXObjectBase* gRegistry = nullptr;

bool IsSymbol(const twval& v) { return ValueKind(v) == kKindSymbol; }
// Callers make sure that the value is a symbol first, since the cast itself checks nothing.
VXSymbolBox* SymbolBox(const twval& v) { return static_cast<VXSymbolBox*>(ValueToLeafOrNull(v)); }

// A null description and an empty one are different: Symbol() has none, Symbol("") has an empty
// one. The text is assigned as a whole string afterwards, so its length does not depend on a
// terminating zero.
twval NewSymbol(const std::string* description) {
    VXSymbolBox* box = NewSymbolBox(NewSymbolAtom(), description ? "" : nullptr);
    if (description) box->description = *description;
    return BoxLeaf(box);
}

twval SymbolCall(twval, twval, int32_t argc, twval* argv) {
    const twval arg = ArgOrUndefined(argc, argv, 0);
    // An explicit undefined counts as no argument, so Symbol(undefined) equals Symbol() in having
    // no description.
    if (arg == kUndefined) return NewSymbol(nullptr);
    const std::string description = ES_ToString(arg)->Copy();
    return NewSymbol(&description);
}

twval SymbolConstruct(twval, twval, int32_t, twval*) { JS_ThrowTypeError("cannot use Symbol as a constructor"); }

// The registry is read off the receiver, so a call on an object without that property throws. The
// key is converted before the receiver is checked.
twval SymbolFor(twval self, twval, int32_t argc, twval* argv) {
    const std::string key = JS_ToString(ArgOrUndefined(argc, argv, 0))->Copy();
    VXObjectBase* symbolFunction = ExpectObject(self, "expected object");
    VXObjectBase* registry =
        ExpectObject(UnsetToUndefined(symbolFunction->GetPropertyByName(kRegistryName)), "expected object");
    const uint32_t atom = InternAtom(key.c_str());
    // Looks at own properties, so a name the registry object merely inherits is not mistaken for a
    // registered symbol.
    PropertyDescriptor found = registry->OpGetOwnProperty(atom);
    if (!found.absent) return found.value;
    const twval symbol = NewSymbol(&key);
    registry->SetPropertyByAtom(atom, symbol);
    return symbol;
}

// The key a symbol was registered under by Symbol.for; undefined for any other symbol.
twval SymbolKeyFor(twval, twval, int32_t argc, twval* argv) {
    const twval arg = ArgOrUndefined(argc, argv, 0);
    if (!IsSymbol(arg)) JS_ThrowTypeError("Symbol.keyFor: argument is not a symbol");
    const VXSymbolBox* box = SymbolBox(arg);
    // Symbol.for gives each symbol it makes a description equal to its key, so a symbol without
    // one cannot be registered.
    if (box->noDescription || !gRegistry) return kUndefined;
    std::optional<uint32_t> atom = LookupAtom(box->description.c_str());
    if (!atom) return kUndefined;
    const twval registered = gRegistry->GetPropertyByAtom(*atom);
    // Equal descriptions are not enough. After Symbol.for("a"), a separate Symbol("a") finds the
    // registered symbol here, but their atoms differ and the result is undefined.
    if (!IsSymbol(registered) || ValueSymbolAtom(registered) != box->atom) return kUndefined;
    return BoxStdString(std::string(box->description));
}

twval SymbolToString(twval self, twval, int32_t, twval*) {
    const VXSymbolBox* box = SymbolBox(JS_ThisSymbolValue(self));
    // Symbol() and Symbol("") both print as "Symbol()"; the description getter is what tells them
    // apart.
    if (box->noDescription) return BoxCString("Symbol()");
    return BoxStdString("Symbol(" + box->description + ")");
}

twval SymbolValueOf(twval self, twval, int32_t, twval*) { return JS_ThisSymbolValue(self); }

twval SymbolDescription(twval self, twval, int32_t, twval*) {
    const VXSymbolBox* box = SymbolBox(JS_ThisSymbolValue(self));
    if (box->noDescription) return kUndefined;
    return BoxStdString(std::string(box->description));
}

VXObjectBase* WrapSymbol(const twval& symbol) { return JS_SymbolToObject(symbol); }

// Makes a well-known symbol over the atom the VM made for it and puts it on Symbol.
void DefineWellKnown(VXObjectBase* symbolFunction, const char* name, uint32_t atom) {
    // Reusing the VM's atom instead of a new one makes a script's Symbol.iterator the same key
    // that native code looks up through gSymbols. The description gets the prefix, as in
    // "Symbol.iterator".
    VXSymbolBox* box = NewSymbolBox(atom, (std::string("Symbol.") + name).c_str());
    symbolFunction->PutOwnProperty(InternAtom(name), BoxLeaf(box), kAttrRegistration);
}

}  // namespace

VXObjectBase* JS_SymbolToObject(const twval& symbol) {
    VXObjectBase* o = OrdinaryObjectCreate();
    if (gIntrinsics.symbolPrototype) o->SetPrototypeRaw(BoxObject(gIntrinsics.symbolPrototype));
    o->extensible = 1;
    o->PutPropertyByName(kSymbolData, symbol, kAttrDefault);
    return o;
}

twval JS_ThisSymbolValue(const twval& value) {
    if (IsSymbol(value)) return value;
    if (VXObjectBase* o = ValueToObjectOrNull(value)) {
        if (o->OpHasPropertyByName(kSymbolData)) {
            const twval data = o->GetPropertyByName(kSymbolData);
            // The slot is an ordinary named property, so its content is checked before it is
            // passed on as a symbol.
            if (IsSymbol(data)) return data;
        }
    }
    JS_ThrowTypeError("SymbolData not found");
}

void EsSymbolInit() {
    VXObjectBase* proto = OrdinaryObjectCreate();
    proto->extensible = 1;
    GCAddPermanentRoot(proto);
    gIntrinsics.symbolPrototype = proto;
    gIntrinsics.symbolObjectCreate = WrapSymbol;

    CScriptRef* symbol = NewNativeFunction(SymbolCall, 0, true, "Symbol");
    // Sends `new Symbol()` to the function that throws, while a plain call still makes a symbol.
    symbol->constructHook = SymbolConstruct;
    if (gIntrinsics.functionPrototype) symbol->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));
    proto->PutObjectPropertyByName("constructor", symbol, kAttrHidden);
    symbol->PutObjectPropertyByName("prototype", proto, kAttrLocked);
    DefineNativeFunction(symbol, InternAtom("for"), SymbolFor, 1, "for", kAttrHidden);
    DefineNativeFunction(symbol, InternAtom("keyFor"), SymbolKeyFor, 1, "keyFor", kAttrHidden);

    gRegistry = OrdinaryObjectCreate();
    // The native pointer gRegistry must stay valid even if scripts drop the Symbol function that
    // also refers to the registry.
    GCAddPermanentRoot(gRegistry);
    symbol->PutObjectPropertyByName(kRegistryName, gRegistry, kAttrLocked);

    const struct {
        const char* name;
        uint32_t atom;
    } wellKnown[] = {
        {"iterator", gSymbols.iterator},
        {"asyncIterator", gSymbols.asyncIterator},
        {"hasInstance", gSymbols.hasInstance},
        {"isConcatSpreadable", gSymbols.isConcatSpreadable},
        {"match", gSymbols.match},
        {"matchAll", gSymbols.matchAll},
        {"replace", gSymbols.replace},
        {"search", gSymbols.search},
        {"species", gSymbols.species},
        {"split", gSymbols.split},
        {"toPrimitive", gSymbols.toPrimitive},
        {"toStringTag", gSymbols.toStringTag},
        {"unscopables", gSymbols.unscopables},
    };
    for (const auto& w : wellKnown) DefineWellKnown(symbol, w.name, w.atom);

    DefineNativeFunction(proto, InternAtom("toString"), SymbolToString, 0, "toString", kAttrHidden);
    DefineNativeFunction(proto, InternAtom("valueOf"), SymbolValueOf, 0, "valueOf", kAttrHidden);
    DefineAccessorProperty(proto, InternAtom("description"), SymbolDescription, nullptr, "description",
                           kAttrBuiltinAccessor);
    DefineStringConstant(proto, gSymbols.toStringTag, "Symbol", kAttrBuiltinAccessor);
    DefineNativeFunction(proto, gSymbols.toPrimitive, SymbolValueOf, 1, "[Symbol.toPrimitive]",
                         kAttrBuiltinAccessor);

    // Without a global object the intrinsics are still set up; just the global name is left out.
    if (VXObjectBase* global = CurrentThread().globalObject)
        global->PutObjectPropertyByName("Symbol", symbol, kAttrHidden);
}

}  // namespace tw
