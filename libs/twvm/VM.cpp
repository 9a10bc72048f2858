#include "twvm/VM.h"

#include <algorithm>
#include <cstdlib>

#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Debugger.h"
#include "twvm/EsErrors.h"
#include "twvm/EsLibrary.h"
#include "twvm/Function.h"
#include "twvm/GlobalObject.h"
#include "twvm/Heap.h"
#include "twvm/HeapLimit.h"
#include "twvm/Interpreter.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Boolean.h"
#include "twvm/JS_Error.h"
#include "twvm/JS_Function.h"
#include "twvm/JS_Number.h"
#include "twvm/JS_Object.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

// The built-in objects in a fixed order: every native function takes Function.prototype as its
// prototype, so Function comes first; Function.prototype is linked to Object.prototype once both exist.
void InitESLibrary() {
    FunctionInit();
    ObjectInit();
    SymbolInit();
    FunctionPrototypeInit();
    IteratorPrototypesInit();
    ArrayInit();
    StringInit();
    BooleanInit();
    ErrorInit();
    NumberInit();
    BigIntInit();
    RegExpInit();
    GeneratorInit();
    AsyncFunctionInit();
    AsyncGeneratorInit();
}

void VMInit(uint8_t collectorMode, bool debugger) {
    GCCreate();
    GCSetMode(collectorMode);
    // A developer setting: collect at every script safe point (KORVEL_GC_STRESS=1), or at about
    // every n-th (=n), to shake out values the interpreter fails to report to the collector.
    if (const char* stress = std::getenv("KORVEL_GC_STRESS"); stress && *stress && *stress != '0') {
        const long stride = std::strtol(stress, nullptr, 10);
        GCSetCollectAtEverySafePoint(true, static_cast<int32_t>(std::clamp(stride, 1L, 1000000L)));
    }
    SetHeapLimit(HeapLimitFromEnvironment());
    VXObjectBase* a = NewBareObject();
    VXObjectBase* b = NewBareObject();
    InitThreadContext(b, a, RaiseErrorOfKind);
    InitCommonAtoms();
    InitESLibrary();
    CreateUserGlobalObject();
    InstallTestHost();
    InitGlobalObject();
    // The first poll waits until a client has connected and said continue, so breakpoints can be
    // set before any script runs.
    if (debugger) CreateDebuggerState().HoldStart();
}

void VMShutdown(bool final) { GCDestroy(final); }

void CreateUserGlobalObject() {
    VXObjectBase* previous = gIntrinsics.userGlobalObject;
    VXObjectBase* created = NewEmptyObject();
    if (created) GCAddRoot(created);
    gIntrinsics.userGlobalObject = created;
    if (previous) GCReleaseRoot(previous);
}

void ReleaseUserGlobalObject() {
    if (gIntrinsics.userGlobalObject) GCReleaseRoot(gIntrinsics.userGlobalObject);
    gIntrinsics.userGlobalObject = nullptr;
}

VXObjectBase* GetUserGlobalObject() { return gIntrinsics.userGlobalObject; }

VXObjectBase* GetGlobalObject() { return CurrentThread().globalObject; }

twval NewNativeFunctionValue(twval (*callback)(twval, twval, int32_t, twval*)) {
    return BoxObject(NewNativeFunction(callback, 0, false, nullptr));
}

}  // namespace tw
