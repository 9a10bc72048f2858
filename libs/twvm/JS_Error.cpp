#include "twvm/JS_Error.h"

#include <string>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

twval NewErrorObject(twval name, VXObjectBase* prototype, int32_t argc, const twval* argv) {
    twval message = argc < 1 ? BoxCString("") : BoxLeaf(JS_ToString(argv[0]));
    VXObjectBase* error = OrdinaryObjectCreate();
    if (prototype) error->SetPrototypeRaw(BoxObject(prototype));
    error->extensible = 1;
    error->PutPropertyByName("message", message, kAttrDefault);
    error->PutPropertyByName("name", name, kAttrDefault);
    return BoxObject(error);
}

// One call entry per type, so each constructor knows which prototype its objects get. The type's
// name is one string for every error of the type (and every VM of the process, as the empty
// string is): an error costs its object alone.
template <int32_t Kind>
twval ErrorConstructor(twval, twval, int32_t argc, twval* argv) {
    static VXString* const name = [] {
        VXString* s = VXString::FromCString(kErrorKindNames[Kind]);
        GCUnregisterObject(s);
        return s;
    }();
    return NewErrorObject(BoxLeaf(name), gIntrinsics.errorPrototypes[Kind], argc, argv);
}

constexpr NativeFunction kErrorConstructors[kErrorKindCount] = {
    ErrorConstructor<0>, ErrorConstructor<1>, ErrorConstructor<2>, ErrorConstructor<3>,
    ErrorConstructor<4>, ErrorConstructor<5>, ErrorConstructor<6>,
};

// Builds one type's prototype (with the defaults every error object inherits) and constructor.
CScriptRef* MakeErrorType(const char* name, NativeFunction function, VXObjectBase* parent, VXObjectBase** prototype) {
    VXObjectBase* proto = OrdinaryObjectCreate();
    if (parent) proto->SetPrototypeRaw(BoxObject(parent));
    proto->extensible = 1;
    *prototype = proto;

    proto->PutPropertyByName("name", BoxCString(name), kAttrHidden);
    proto->PutPropertyByName("message", BoxCString(""), kAttrHidden);
    proto->PutObjectPropertyByName("toString", NewNativeFunction(ErrorToString, 0, false, ""), kAttrHidden);
    proto->PutPropertyByName("columnNumber", BoxInt32(-1), kAttrHidden);
    proto->PutPropertyByName("lineNumber", BoxInt32(-1), kAttrHidden);
    proto->PutPropertyByName("fileName", BoxCString(""), kAttrHidden);
    proto->PutPropertyByName("stack", BoxCString(""), kAttrHidden);
    proto->PutPropertyByName("longMessage", BoxCString(""), kAttrHidden);
    proto->PutPropertyByName("script", BoxCString(""), kAttrHidden);
    proto->PutPropertyByName("stacktrace", BoxLeaf(VXArray::Create(0, kArrayFillUndefined)), kAttrHidden);
    proto->PutPropertyByName("line", BoxInt32(0), kAttrHidden);
    proto->PutPropertyByName("column", BoxInt32(0), kAttrHidden);

    CScriptRef* ctor = NewNativeFunction(function, 0, false, "");
    ctor->constructHook = function;
    if (gIntrinsics.functionPrototype) ctor->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));
    proto->PutObjectPropertyByName("constructor", ctor, kAttrHidden);
    ctor->PutObjectPropertyByName("prototype", proto, kAttrLocked);
    return ctor;
}

std::string TextOf(VXObjectBase* o, const char* name) {
    return JS_ToString(UnsetToUndefined(o->OpGetByName(name)))->Text();
}

}  // namespace

twval CreateNativeError(const char* typeName, VXObjectBase* prototype, int32_t argc, const twval* argv) {
    return NewErrorObject(BoxCString(typeName), prototype, argc, argv);
}

twval ErrorToString(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = ExpectObject(self, "expected object");
    std::string name = TextOf(o, "name");
    std::string message = TextOf(o, "message");
    if (name.empty()) return BoxStdString(std::move(message));
    if (message.empty()) return BoxStdString(std::move(name));
    return BoxStdString(name + ": " + message);
}

void ErrorInit() {
    for (int32_t kind = 0; kind < kErrorKindCount; kind++) {
        // Error inherits from Object.prototype, the six native error types from Error.prototype.
        VXObjectBase* parent = kind == kError ? gIntrinsics.objectPrototype : gIntrinsics.errorPrototypes[kError];
        gIntrinsics.errorConstructors[kind] =
            MakeErrorType(kErrorKindNames[kind], kErrorConstructors[kind], parent, &gIntrinsics.errorPrototypes[kind]);
    }
    // The intrinsics table is not traced: the raisers need the prototypes and constructors even
    // after a script replaces the global bindings.
    for (int32_t kind = 0; kind < kErrorKindCount; kind++) {
        GCAddPermanentRoot(gIntrinsics.errorPrototypes[kind]);
        GCAddPermanentRoot(gIntrinsics.errorConstructors[kind]);
    }
    VXObjectBase* global = CurrentThread().globalObject;
    for (int32_t kind = 0; global && kind < kErrorKindCount; kind++)
        global->PutObjectPropertyByName(kErrorKindNames[kind], gIntrinsics.errorConstructors[kind], kAttrDefault);
}

}  // namespace tw
