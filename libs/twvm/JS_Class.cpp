/*
 * Turns plain function objects into classes while a script runs, by way of natives installed under
 * "@@" names. ClassConstructorCreate comes first: it makes the constructor and its prototype
 * object, and the other class helpers find their way between the two through the "prototype" and
 * "constructor" properties. ClassExtends links the pair to a superclass, the member helpers fill
 * one or the other, and ClassInitVars runs the stored field initialiser on an instance. The
 * private-name and super helpers serve the code inside methods and keep no link to the class
 * itself.
 */
#include "twvm/JS_Class.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

constexpr const char* kStaticPrototypeMessage = "class cannot have a static property named 'prototype'";

uint32_t PrototypeAtom() { return InternAtom("prototype"); }

// Matches the string only: a symbol described as "prototype" is a different key and is let
// through.
bool IsPrototypeKey(const twval& key) {
    const VXString* s = ValueIsString(key) ? ValueToStringLeaf(key) : nullptr;
    return s && std::string_view(s->Text(), s->Length()) == "prototype";
}

// A class constructor has code (constructing runs it) but no call behaviour. It gets this entry
// rather than none, so that every caller that goes through the call entry gets a script error.
twval ClassConstructorCallEntry(twval, twval, int32_t, twval*) {
    JS_ThrowTypeError("class constructor cannot be invoked without 'new'");
}

// The function's "name" becomes prefix + the key's text; a symbol key is shown as "[description]".
void SetFunctionName(CScriptRef* f, const twval& key, const char* prefix) {
    twval k = F_JS_ToPrimitive(key, kHintString);
    std::string name = prefix;
    if (ValueKind(k) == kKindSymbol) {
        const VXSymbolBox* symbol = ValueAs<VXSymbolBox>(k);
        // A symbol without a description adds nothing, so a getter is then named "get " and a
        // method "". With description d the getter is "get [d]".
        if (symbol && !symbol->noDescription) name += "[" + symbol->description + "]";
    } else {
        const VXString* text = JS_ToString(k);
        name.append(text->Text(), text->Length());
    }
    f->PutOwnProperty(InternAtom("name"), BoxLeaf(VXString::FromStdString(std::move(name))), kAttrConfigurableOnly);
}

// Argument 0 is the constructor function and argument 1 the function that sets up instance fields.
// Both are cloned, so the call entry and properties set here belong to this one evaluation of the
// class, and evaluating the same class expression again gives a separate class.
twval ClassConstructorCreate(twval, twval, int32_t argc, twval* argv) {
    CScriptRef* f = ExpectFunction(ArgOrUndefined(argc, argv, 0), "expected function");
    CScriptRef* c = CScriptRef::Clone(f);
    CScriptRef* init = ExpectFunction(ArgOrUndefined(argc, argv, 1), "expected function");
    CScriptRef* j = CScriptRef::Clone(init);
    c->callEntry = ClassConstructorCallEntry;

    VXObjectBase* p = NewEmptyObject();
    // These two links are what the later helpers depend on: ClassExtends and DefineMember go from
    // the class to its prototype, and ClassInitVars goes from an instance back to the class.
    c->PutObjectPropertyByAtom(PrototypeAtom(), p, kAttrHidden);
    p->PutObjectPropertyByAtom(InternAtom("constructor"), c, kAttrHidden);
    c->PutObjectPropertyByAtom(InternAtom("[[InitInstVars]]"), j, kAttrDefault);
    return BoxObject(c);
}

twval ClassExtends(twval, twval, int32_t argc, twval* argv) {
    VXObjectBase* c = ExpectObject(ArgOrUndefined(argc, argv, 0), "expected object");
    twval superclass = ArgOrUndefined(argc, argv, 1);
    VXObjectBase* s = ValueToObjectOrNull(superclass);
    CScriptRef* sf = ValueToFunction(superclass);
    // Being a function is not enough: the construct hook must be there too. A method made by
    // DefineMember has had its hook cleared, so extending it raises here.
    if (!s || !sf || !sf->constructHook) JS_ThrowTypeError("cannot extend an object that is not constructable");

    // Two chains are linked. The constructor inherits from the superclass, which makes static
    // members visible on the subclass; further down its prototype object inherits from the
    // superclass's prototype, which does the same for instance methods.
    c->SetPrototypeRaw(superclass);
    VXObjectBase* cp = ValueToObjectOrNull(c->OpGet(PrototypeAtom()));
    if (!cp) RaiseError("missing 'prototype' field on class");
    twval sp = s->OpGet(PrototypeAtom());
    if (!ValueToObjectOrNull(sp)) RaiseError("missing 'prototype' field on super class");
    cp->SetPrototypeRaw(sp);
    return kUndefined;
}

twval ClassInitVars(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);  // the instance is argument 0
    twval instance = ArgOrUndefined(argc, argv, 0);
    VXObjectBase* o = ExpectObject(instance, "expected object");
    // The class is not passed in but found through the instance, whose "constructor" normally
    // comes from its prototype. The initialiser stored there runs with the instance as this and
    // without arguments.
    VXObjectBase* k = ValueToObjectOrNull(o->OpGet(InternAtom("constructor")));
    if (!k) RaiseError("instance does not have a constructor");
    twval init = k->GetPropertyByAtom(InternAtom("[[InitInstVars]]"));
    InvokeFunctionCollecting(instance, init, 0, nullptr, call.Collecting());
    return kUndefined;
}

twval ClassStaticField(twval, twval, int32_t argc, twval* argv) {
    VXObjectBase* c = ExpectObject(ArgOrUndefined(argc, argv, 0), "expected object");
    twval key = ArgOrUndefined(argc, argv, 1);
    if (IsPrototypeKey(key)) JS_ThrowTypeError(kStaticPrototypeMessage);
    // The field is defined on the class itself, not assigned, so a setter of the same name
    // inherited from a superclass does not run. The check before it keeps the link to the
    // prototype object from being overwritten.
    c->PutOwnProperty(ValueToAtom(key), ArgOrUndefined(argc, argv, 2), kAttrDefault);
    return kUndefined;
}

enum class MemberKind { kMethod, kGetter, kSetter };

// The shared body of the three member helpers. The arguments are the class, the static flag, the
// key and the function. The function is cloned first, because it is then renamed and may lose its
// construct hook and "prototype".
void DefineMember(MemberKind kind, int32_t argc, twval* argv) {
    VXObjectBase* c = ExpectObject(ArgOrUndefined(argc, argv, 0), "expected object");
    bool isStatic = JS_ToBoolean(ArgOrUndefined(argc, argv, 1));
    twval key = ArgOrUndefined(argc, argv, 2);
    CScriptRef* m = CScriptRef::Clone(ExpectFunction(ArgOrUndefined(argc, argv, 3), "expected function"));
    // Only static members are refused this name: an instance method called "prototype" lands on
    // the prototype object, where it hides nothing.
    if (isStatic && IsPrototypeKey(key)) JS_ThrowTypeError(kStaticPrototypeMessage);

    const char* prefix = kind == MemberKind::kGetter ? "get " : kind == MemberKind::kSetter ? "set " : "";
    SetFunctionName(m, key, prefix);
    // Methods and accessors cannot be constructed; a generator keeps its "prototype" for its objects.
    if (!(m->flags & kFunctionGenerator)) {
        m->constructHook = nullptr;
        m->OpDelete(PrototypeAtom());
    }

    VXObjectBase* target = isStatic ? c : ExpectObject(c->OpGet(PrototypeAtom()), "expected object");
    uint32_t atom = ValueToAtom(key);
    twval function = BoxObject(m);
    switch (kind) {
        case MemberKind::kMethod: target->PutOwnProperty(atom, function, kAttrHidden); break;
        case MemberKind::kGetter:
            // The setter is passed as kUnset rather than undefined, meaning it is not given.
            // Defining get x and then set x therefore leaves one property with both halves, where
            // a plain store would replace the first.
            JS_DefineOwnProperty(
                target, atom, NewAccessorDescriptor(kUnset, false, false, true, true, false, false, function, kUnset));
            break;
        case MemberKind::kSetter:
            JS_DefineOwnProperty(
                target, atom, NewAccessorDescriptor(kUnset, false, false, true, true, false, false, kUnset, function));
            break;
    }
}

twval ClassMethod(twval, twval, int32_t argc, twval* argv) {
    DefineMember(MemberKind::kMethod, argc, argv);
    return kUndefined;
}

twval ClassGetterMethod(twval, twval, int32_t argc, twval* argv) {
    DefineMember(MemberKind::kGetter, argc, argv);
    return kUndefined;
}

twval ClassSetterMethod(twval, twval, int32_t argc, twval* argv) {
    DefineMember(MemberKind::kSetter, argc, argv);
    return kUndefined;
}

// ---- private names ----
// A private name is an atom of its own for each evaluation of a class, handed to compiled code as
// an int32. Its text is an internal name ("[[#x]]" and a byte no UTF-8 text holds, then a count),
// which the key walks skip. Its properties are read and written raw, never through the object's
// internal methods: a proxy's traps never see them, and a frozen object still takes them.

uint32_t NewPrivateNameAtom(const std::string& name) {
    // One count serves all private names, so two evaluations of a class with #x get different
    // atoms, and objects of one do not pass for objects of the other. With the name x and a count
    // of 7 the text is "[[#x]]", the byte 0xff, then "7". Keep a character that is no hex digit
    // right after the escape, or it becomes part of it.
    static uint32_t count = 0;
    return InternAtom(fmt::format("[[#{}]]\xff{}", name, count++).c_str());
}

// Undoes the cast in PrivateName: an atom of 2^31 or more travels as a negative int32 and comes
// back unchanged. The argument must be an int32 that PrivateName returned, as its kind is not
// checked here.
uint32_t PrivateAtom(int32_t argc, twval* argv, int index) {
    return static_cast<uint32_t>(ValueInt32(ArgOrUndefined(argc, argv, index)));
}

// "#x" for messages.
std::string PrivateText(uint32_t atom) {
    std::string_view name = AtomName(atom);
    // For "[[#x]]" with its tail, the closing brackets are found at 4, so two characters are taken
    // from position 2, giving "#x". Text of another shape is returned whole.
    const size_t end = name.find("]]");
    if (name.starts_with("[[") && end != std::string_view::npos) name = name.substr(2, end - 2);
    return std::string(name);
}

// Returns the object only if it has the atom as its own property; a private member on its
// prototype does not count. The word passed as what goes into the message, and its first letter
// picks the preposition: "read" gives "from", "write" gives "to".
VXObjectBase* PrivateHolder(const twval& value, uint32_t atom, const char* what) {
    VXObjectBase* o = ValueToObjectOrNull(value);
    if (!o || !o->HasOwnPropertyByAtom(atom))
        JS_ThrowTypeError(fmt::format("Cannot {} private member {} {} an object whose class did not declare it", what,
                                      PrivateText(atom), what[0] == 'r' ? "from" : "to")
                              .c_str());
    return o;
}

// Freezing and preventing extensions leave private members alone: the store goes past the flag.
void PutPrivate(VXObjectBase* o, uint32_t atom, const twval& value) {
    const uint8_t extensible = o->extensible;
    o->extensible = 1;
    o->PutOwnProperty(atom, value, kAttrDefault);
    o->extensible = extensible;
}

twval PrivateName(twval, twval, int32_t argc, twval* argv) {
    const VXString* text = JS_ToString(ArgOrUndefined(argc, argv, 0));
    return BoxInt32(static_cast<int32_t>(NewPrivateNameAtom(text->Copy())));
}

twval PrivateGet(twval, twval, int32_t argc, twval* argv) {
    const uint32_t atom = PrivateAtom(argc, argv, 1);
    return PrivateHolder(ArgOrUndefined(argc, argv, 0), atom, "read")->GetPropertyByAtom(atom);
}

twval PrivateSet(twval, twval, int32_t argc, twval* argv) {
    const uint32_t atom = PrivateAtom(argc, argv, 1);
    VXObjectBase* o = PrivateHolder(ArgOrUndefined(argc, argv, 0), atom, "write");
    const twval value = ArgOrUndefined(argc, argv, 2);
    PutPrivate(o, atom, value);
    // An assignment expression has the value of its right-hand side, so the value is handed back.
    return value;
}

twval PrivateDefine(twval, twval, int32_t argc, twval* argv) {
    const uint32_t atom = PrivateAtom(argc, argv, 1);
    VXObjectBase* o = ValueToObjectOrNull(ArgOrUndefined(argc, argv, 0));
    if (!o) JS_ThrowTypeError("private members are defined on objects only");
    // The opposite of PrivateHolder's test: defining needs the name to be absent, so running a
    // class's field initialiser twice on one object raises instead of resetting the field.
    if (o->HasOwnPropertyByAtom(atom))
        JS_ThrowTypeError(fmt::format("Cannot initialize {} twice on the same object", PrivateText(atom)).c_str());
    PutPrivate(o, atom, ArgOrUndefined(argc, argv, 2));
    return kUndefined;
}

twval PrivateHas(twval, twval, int32_t argc, twval* argv) {
    VXObjectBase* o = ValueToObjectOrNull(ArgOrUndefined(argc, argv, 0));
    if (!o) JS_ThrowTypeError("Cannot use 'in' operator to search for a private member in a non-object");
    // An object without the member answers false here, where PrivateGet would raise, so a script
    // can test with #x in o before it reads.
    return BoxBool(o->HasOwnPropertyByAtom(PrivateAtom(argc, argv, 1)));
}

// ---- super property references ----
// super.x looks x up from the prototype of the method's home object (the class prototype, the
// class itself for static methods, or the object literal), with this as the receiver.

VXObjectBase* SuperBase(const twval& home) {
    VXObjectBase* h = ExpectObject(home, "expected object");
    VXObjectBase* base = ValueToObjectOrNull(h->OpGetPrototypeOf());
    if (!base) JS_ThrowTypeError("Cannot read properties of null (super)");
    return base;
}

twval SuperGet(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);  // a getter may run
    VXObjectBase* base = SuperBase(ArgOrUndefined(argc, argv, 0));
    // Reducing an object key to a primitive here runs its toString once and keeps a symbol a
    // symbol. The lookup then starts at the base, while argument 2 is the this that a getter sees.
    const uint32_t atom = ValueToAtom(F_JS_ToPrimitive(ArgOrUndefined(argc, argv, 1), kHintString));
    return base->OpGetFull(atom, ArgOrUndefined(argc, argv, 2), nullptr);
}

twval SuperSet(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);  // a setter may run
    VXObjectBase* base = SuperBase(ArgOrUndefined(argc, argv, 0));
    const uint32_t atom = ValueToAtom(F_JS_ToPrimitive(ArgOrUndefined(argc, argv, 1), kHintString));
    const twval value = ArgOrUndefined(argc, argv, 2);
    VXObjectBase* receiver = ValueToObjectOrNull(ArgOrUndefined(argc, argv, 3));
    if (!receiver) JS_ThrowTypeError("Cannot assign to a property of a primitive value");
    // The search for a setter starts at the base, but a plain value is stored on the receiver, so
    // super.x = 1 does not alter the superclass's prototype. A refused store comes back as false
    // and is raised here.
    if (!base->OpSetFull(atom, value, receiver, nullptr))
        JS_ThrowTypeError(fmt::format("Cannot assign to read only property '{}' of object", AtomName(atom)).c_str());
    return value;
}

}  // namespace

void RegisterClassIntrinsics(VXObjectBase* global) {
    // The number in an entry is how many arguments the function reads. "@" cannot occur in a
    // script identifier, so no script variable can collide with these names.
    static const NativeMember kEntries[] = {
        {"@@ClassConstructorCreate@@", ClassConstructorCreate, 2},
        {"@@ClassExtends@@", ClassExtends, 2},
        {"@@ClassInitVars@@", ClassInitVars, 1},
        {"@@ClassStaticField@@", ClassStaticField, 3},
        {"@@ClassMethod@@", ClassMethod, 4},
        {"@@ClassGetterMethod@@", ClassGetterMethod, 4},
        {"@@ClassSetterMethod@@", ClassSetterMethod, 4},
    };
    DefineNativeMembers(global, kEntries, kAttrDefault);
}

void RegisterClassMemberIntrinsics(VXObjectBase* global) {
    static const NativeMember kEntries[] = {
        {"@@PrivateName@@", PrivateName, 1},
        {"@@PrivateGet@@", PrivateGet, 2},
        {"@@PrivateSet@@", PrivateSet, 3},
        {"@@PrivateDefine@@", PrivateDefine, 3},
        {"@@PrivateHas@@", PrivateHas, 2},
        {"@@SuperGet@@", SuperGet, 3},
        {"@@SuperSet@@", SuperSet, 4},
    };
    DefineNativeMembers(global, kEntries, kAttrDefault);
}

}  // namespace tw
