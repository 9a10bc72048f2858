#include "twvm/JS_Class.h"

#include <string>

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
        if (symbol && !symbol->noDescription) name += "[" + symbol->description + "]";
    } else {
        const VXString* text = JS_ToString(k);
        name.append(text->Text(), text->Length());
    }
    f->PutOwnProperty(InternAtom("name"), BoxLeaf(VXString::FromStdString(std::move(name))), kAttrConfigurableOnly);
}

twval ClassConstructorCreate(twval, twval, int32_t argc, twval* argv) {
    CScriptRef* f = ExpectFunction(ArgOrUndefined(argc, argv, 0), "expected function");
    CScriptRef* c = CScriptRef::Clone(f);
    CScriptRef* init = ExpectFunction(ArgOrUndefined(argc, argv, 1), "expected function");
    CScriptRef* j = CScriptRef::Clone(init);
    c->callEntry = ClassConstructorCallEntry;

    VXObjectBase* p = NewEmptyObject();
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
    if (!s || !sf || !sf->constructHook) JS_ThrowTypeError("cannot extend an object that is not constructable");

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
    c->PutOwnProperty(ValueToAtom(key), ArgOrUndefined(argc, argv, 2), kAttrDefault);
    return kUndefined;
}

enum class MemberKind { kMethod, kGetter, kSetter };

void DefineMember(MemberKind kind, int32_t argc, twval* argv) {
    VXObjectBase* c = ExpectObject(ArgOrUndefined(argc, argv, 0), "expected object");
    bool isStatic = JS_ToBoolean(ArgOrUndefined(argc, argv, 1));
    twval key = ArgOrUndefined(argc, argv, 2);
    CScriptRef* m = CScriptRef::Clone(ExpectFunction(ArgOrUndefined(argc, argv, 3), "expected function"));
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

}  // namespace

void RegisterClassIntrinsics(VXObjectBase* global) {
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

}  // namespace tw
