/*
 * Keeps one VM context per thread, made on the first request and then reached through a
 * thread-local pointer, and fills in its atom table, roots and keyword values at start-up. Native
 * frames copy `other` and the depth on entry and write them back on leaving, so the two calls must
 * pair up.
 */
#include "twvm/ThreadContext.h"

#include "base/Well512.h"
#include "twvm/Atoms.h"
#include "twvm/Debugger.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"

namespace tw {

ThreadContext::ThreadContext() = default;
// A debugger's patched code is put back, so no breakpoint word outlives its state.
ThreadContext::~ThreadContext() {
    delete debuggerState;
    debuggerState = nullptr;
}

constinit thread_local ThreadContext* tCurrentThread = nullptr;
constinit const ObjectOps* gInstanceOps = nullptr;

ThreadContext& MakeThreadContext() {
    thread_local ThreadContext context;
    tCurrentThread = &context;
    return context;
}

void InitThreadContext(VXObjectBase* globalObject, VXObjectBase* secondRoot, ErrorFactory factory) {
    ThreadContext& t = CurrentThread();
    t.atoms = std::make_unique<AtomTable>();
    t.globalObject = globalObject;
    t.secondRoot = secondRoot;
    GCAddPermanentRoot(globalObject);
    GCAddPermanentRoot(secondRoot);
    t.errorFactory = factory;
    // Without a global object both keywords start as undefined, not as the kUnset they had before.
    t.other = globalObject ? BoxObject(globalObject) : kUndefined;
    t.globalValue = t.other;
    t.currentSelf = kUnset;
    t.unhandledExceptionHandler = twval{0};
    t.withStack.clear();
    t.currentFunction = nullptr;
    t.epsilon = 0.00001;
    t.pi = 3.14159265358979323846;
}

double SeedRandom(uint32_t seed) {
    Well512Seed(ScriptRandom, seed);
    return static_cast<double>(seed);
}

twval CallerSelf(twval thisValue) {
    const ThreadContext& t = CurrentThread();
    if (t.currentSelf == kUnset) return thisValue;
    if (ValueIsNullish(thisValue) || thisValue == kUnset) return t.currentSelf;
    const VXObjectBase* object = ValueToObjectOrNull(thisValue);
    // Either global object counts as "no this given", so a plain call acts on the current self.
    if (object && (object == t.globalObject || object == gIntrinsics.userGlobalObject)) return t.currentSelf;
    return thisValue;
}

void EnterNativeFrame(NativeFrame& frame) {
    ThreadContext& t = CurrentThread();
    frame.other = t.other;
    frame.depth = t.nativeDepth;
    t.nativeDepth++;
}

void LeaveNativeFrame(const NativeFrame& frame) {
    ThreadContext& t = CurrentThread();
    t.other = frame.other;
    // The saved depth is written back, not counted down, so inner frames that were never left are
    // dropped too.
    t.nativeDepth = frame.depth;
}

}  // namespace tw
