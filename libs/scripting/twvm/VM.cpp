/*
 * Brings the script runtime up and down and hands out its two global objects. Start-up creates the
 * heap before anything is allocated on it, then the thread context, atoms, symbols and globals.
 */
#include "twvm/VM.h"

#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/GlobalObject.h"
#include "twvm/Heap.h"
#include "twvm/Interpreter.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {

void InitESLibrary() { InitWellKnownSymbols(); }

void VMInit(uint8_t collectorMode, bool debugger) {
    GCCreate();
    GCSetMode(collectorMode);
    VXObjectBase* a = NewBareObject();
    VXObjectBase* b = NewBareObject();
    InitThreadContext(b, a, RaiseErrorOfKind);
    InitCommonAtoms();
    InitESLibrary();
    CreateUserGlobalObject();
    InitGlobalObject();
    // Comes last, so the collector thread is not started while the globals above are still being
    // built.
    if (gGCHeap && gGCHeap->enabled && gGCHeap->threadModeActive) gGCHeap->StartThread();
    (void)debugger;
}

void VMShutdown(bool final) { GCDestroy(final); }

void CreateUserGlobalObject() {
    VXObjectBase* previous = gIntrinsics.userGlobalObject;
    VXObjectBase* created = NewEmptyObject();
    // The new object is rooted and published before the old one loses its root; on the first call
    // there is no old one.
    if (created) GCAddRoot(created);
    gIntrinsics.userGlobalObject = created;
    if (previous) GCReleaseRoot(previous);
}

// Clearing the pointer makes a second call do nothing.
void ReleaseUserGlobalObject() {
    if (gIntrinsics.userGlobalObject) GCReleaseRoot(gIntrinsics.userGlobalObject);
    gIntrinsics.userGlobalObject = nullptr;
}

VXObjectBase* GetUserGlobalObject() { return gIntrinsics.userGlobalObject; }

// Read from the current thread's context, unlike the user global, which sits in gIntrinsics.
VXObjectBase* GetGlobalObject() { return CurrentThread().globalObject; }

twval NewNativeFunctionValue(twval (*callback)(twval, twval, int32_t, twval*)) {
    return BoxObject(NewNativeFunction(callback, 0, false, nullptr));
}

}  // namespace tw
