/*
 * Provides the iteration entry points and intrinsics as placeholders: calling one raises a script
 * error that carries its name. The C++ entry points go through Unbuilt, while
 * RegisterIterationIntrinsics puts a NotYetSupported instance for each intrinsic on the global
 * object. Both end in RaiseErrorF, so native code sees the failure as a ScriptException.
 */
#include "twvm/Iteration.h"

#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The name is a template argument because the native signature has no parameter for it. Each name
// therefore yields its own function, and calling @@ForInIterator@@ raises "@@ForInIterator@@ is
// not supported by this runtime yet".
template <NameLiteral Name>
twval NotYetSupported(twval, twval, int32_t, twval*) {
    RaiseErrorF("%s is not supported by this runtime yet", Name.text);
}

template <NameLiteral Name>
void DefinePending(VXObjectBase* global, uint32_t length) {
    DefineNativeFunction(global, InternAtom(Name.text), NotYetSupported<Name>, length, Name.text, kAttrDefault);
}

// Being [[noreturn]], it lets the value-returning functions below end without a return statement.
[[noreturn]] void Unbuilt(const char* name) { RaiseErrorF("%s is not supported by this runtime yet", name); }

}  // namespace

// The protocol arrives with the iteration built-ins.
VXObjectBase* JS_GetIterator(const twval&, int32_t, const twval&) { Unbuilt("JS_GetIterator"); }
twval JS_IteratorNext(VXObjectBase*, const twval&) { Unbuilt("JS_IteratorNext"); }
twval JS_IteratorStep(VXObjectBase*) { Unbuilt("JS_IteratorStep"); }
twval JS_IteratorValue(const twval&) { Unbuilt("JS_IteratorValue"); }
bool JS_IteratorComplete(const twval&) { Unbuilt("JS_IteratorComplete"); }
twval JS_IteratorClose(VXObjectBase*, const twval&) { Unbuilt("JS_IteratorClose"); }
void JS_IterableToList(std::vector<twval>&, const twval&, const twval&) { Unbuilt("JS_IterableToList"); }
twval JS_AddEntriesFromIterable(VXObjectBase*, const twval&, const twval&) { Unbuilt("JS_AddEntriesFromIterable"); }
VXObjectBase* CreateAsyncFromSyncIterator(VXObjectBase*) { Unbuilt("CreateAsyncFromSyncIterator"); }
twval CreateIterResultObject(const twval&, bool) { Unbuilt("CreateIterResultObject"); }
twval NewThrowCompletion(const twval&) { Unbuilt("NewThrowCompletion"); }
twval NewTypeErrorThrowCompletion(const char*) { Unbuilt("NewTypeErrorThrowCompletion"); }
bool JS_IsAbruptCompletion(const twval&) { Unbuilt("JS_IsAbruptCompletion"); }
bool IsAbruptCompletionObject(VXObjectBase*) { Unbuilt("IsAbruptCompletionObject"); }
bool JS_IsObject(const twval&) { Unbuilt("JS_IsObject"); }

// Defining these names runs none of the functions, so the error comes when one is called and not
// at registration.
void RegisterIterationIntrinsics(VXObjectBase* global) {
    DefinePending<"@@ForInIterator@@">(global, 0);
    DefinePending<"@@ForInIteratorGetNext@@">(global, 0);
    DefinePending<"@@ForOfIterator@@">(global, 0);
    DefinePending<"@@ForOfIteratorGetNext@@">(global, 0);
    DefinePending<"@@ForAsyncOfIterator@@">(global, 0);
    DefinePending<"@@ForAsyncOfIteratorGetNext@@">(global, 0);
    DefinePending<"@@IteratorRest@@">(global, 1);
    DefinePending<"@@ObjectIteratorRest@@">(global, 2);
}

}  // namespace tw
