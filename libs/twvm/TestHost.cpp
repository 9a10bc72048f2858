// The "$262" object that conformance-test scripts expect on the global object.
#include "os/Timer.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// Hands back the this value, so `$262.createRealm().global` names the same global object as before
// and nothing is isolated.
twval CreateRealm(twval self, twval, int32_t, twval*) { return self; }

twval DetachBuffer(twval, twval, int32_t argc, twval* argv) {
    // Only an ArrayBuffer object may lose its data: anything else would have its native slot cleared.
    VXObjectBase* buffer = ValueToObjectOrNull(ArgOrUndefined(argc, argv, 0));
    // The null test comes first because the property lookup needs an object; a missing argument
    // ends in the same TypeError as a plain object.
    if (!buffer || !buffer->HasOwnPropertyByName("[[ArrayBufferByteLength]]"))
        JS_ThrowTypeError("detachArrayBuffer: argument is not an ArrayBuffer");
    DetachArrayBuffer(buffer);
    return kUndefined;
}

twval EvalScript(twval, twval, int32_t, twval*) { JS_Throw(BoxCString("eval not supported")); }
twval NotImplemented(twval, twval, int32_t, twval*) { JS_Throw(BoxCString("not implemented")); }

twval AgentSleep(twval, twval, int32_t argc, twval* argv) {
    int32_t milliseconds = JS_ToInt32(ArgOrUndefined(argc, argv, 0));
    // Zero and negative delays return at once. The test has to precede the cast, which would turn
    // -1 into 4294967295 milliseconds.
    if (milliseconds > 0) SleepMilliseconds(static_cast<uint32_t>(milliseconds));
    return kUndefined;
}

// One string serves twice: interned as the property key and passed on as the function's own name.
void Define(VXObjectBase* object, const char* name, NativeFunction f, uint32_t length) {
    DefineNativeFunction(object, InternAtom(name), f, length, name, kAttrHidden);
}

}  // namespace

// Works on the calling thread's global object, so InitThreadContext must already have run on this
// thread with a non-null global.
void InstallTestHost() {
    VXObjectBase* global = CurrentThread().globalObject;
    VXObjectBase* host = OrdinaryObjectCreate();
    Define(host, "createRealm", CreateRealm, 0);
    Define(host, "detachArrayBuffer", DetachBuffer, 1);
    Define(host, "evalScript", EvalScript, 1);
    Define(host, "gc", NotImplemented, 0);
    host->PutObjectPropertyByName("global", global, kAttrHidden);

    VXObjectBase* agent = OrdinaryObjectCreate();
    // On the agent only sleep does any work. The other four can be found by a script but throw
    // "not implemented" when called.
    Define(agent, "start", NotImplemented, 0);
    Define(agent, "broadcast", NotImplemented, 2);
    Define(agent, "getReport", NotImplemented, 1);
    Define(agent, "sleep", AgentSleep, 1);
    Define(agent, "monotonicNow", NotImplemented, 0);
    host->PutObjectPropertyByName("agent", agent, kAttrHidden);
    global->PutObjectPropertyByName("$262", host, kAttrHidden);
}

}  // namespace tw
