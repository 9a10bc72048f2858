// The JSON object: parse and stringify over the JSON engine of the data subsystem
// (data/JsonObject.h).
#include <cstdint>

#include "data/JsonObject.h"
#include "modules/ModuleInits.h"
#include "twvm/Conversions.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// The receiver is converted before the text, so a null or undefined receiver throws before a
// toString of the argument can run. The second argument is passed on as given, undefined when left
// out.
twval JsonParse(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope scope(self, callee, argc, argv);
    VXObjectBase* thisObject = ES_ToObject(self);
    scope.Handles().HoldObject(thisObject);
    VXString* text = ES_ToString(ArgOrUndefined(argc, argv, 0));
    // The conversion may have made a new string that no argument refers to, so the scope holds it
    // through the parse.
    scope.Handles().Hold(BoxLeaf(text));
    return JS_JSON_parse(BoxObject(thisObject), text, ArgOrUndefined(argc, argv, 1));
}

twval JsonStringify(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope scope(self, callee, argc, argv);
    // The result is dropped: the call matters for its throw on a null or undefined receiver.
    ES_ToObject(self);
    return JS_JSON_stringify(ArgOrUndefined(argc, argv, 0), ArgOrUndefined(argc, argv, 1),
                             ArgOrUndefined(argc, argv, 2));
}

constexpr NativeMember kJsonFunctions[] = {
    {"parse", JsonParse, 2},
    {"stringify", JsonStringify, 3},
};

}  // namespace

void EsJsonInit() {
    VXObjectBase* global = CurrentThread().globalObject;
    // An object already under this global name is extended in place; otherwise a new one is made.
    VXObjectBase* json = ValueToObjectOrNull(global->GetPropertyByName("JSON"));
    if (!json) json = MakeHiddenPrototype("[[Object]]", "JSON", kAttrBuiltinMethod);
    DefineStringConstant(json, gSymbols.toStringTag, "JSON", kAttrBuiltinAccessor);
    DefineNativeMembers(json, kJsonFunctions, kAttrBuiltinMethod);
}

}  // namespace tw
