/*
 * Forwards promise operations to a table of function pointers that the Promise built-in installs,
 * and keeps the wait records of agents. Each forwarding function tests just the pointer it needs
 * and raises an error while that is null, so InstallPromiseOperations has to run first.
 * JS_IsPromise and JS_PromiseResolve do not use the table and work through object properties
 * instead. The agent functions read the current thread's context or go through the locked map.
 */
#include "twvm/PromiseOps.h"

#include <map>
#include <mutex>

#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// Agents are threads, so the map is shared between them.
std::mutex gWaitRecordsLock;
// The lock covers the map, not the records: an owner has to clear its entry before its record goes
// away.
std::map<int32_t, AgentWaitRecord*> gWaitRecords;

PromiseOperations gPromiseOperations{};

}  // namespace

bool JS_IsPromise(twval value) {
    VXObjectBase* o = ValueToObjectOrNull(value);
    if (!o && ValueIsNativeLeaf(value)) {
        // Only an existing wrapper can carry the property; looking must not make one.
        if (auto* data = ValueAs<OwnedData>(value)) o = data->wrapper;
    }
    // Own property only: an object that merely inherits from a promise does not count.
    return o && o->HasOwnPropertyByName("[[PromiseState]]");
}

twval JS_PromiseResolve(twval x) {
    VXObjectBase* global = CurrentThread().globalObject;
    twval promise = global->GetPropertyByName("Promise");
    VXObjectBase* constructor = ExpectObject(promise, "expected object");
    // Looked up on each call, so a script's replacement of `resolve` takes effect. The constructor
    // goes along as the this value, which Promise.resolve requires.
    twval resolve = constructor->GetPropertyByName("resolve");
    if (!ValueIsFunction(resolve)) JS_ThrowTypeError("Invalid call target");
    return InvokeFunction(promise, resolve, 1, &x);
}

twval NewTypeErrorValue(const char* message) { return NewErrorValue(kTypeError, message); }

// Copies the whole table, so a null member turns that operation off again.
void InstallPromiseOperations(const PromiseOperations& operations) { gPromiseOperations = operations; }

twval JS_NewPromiseCapability(twval constructor, bool collecting) {
    if (!gPromiseOperations.newCapability)
        RaiseError("JS_NewPromiseCapability is not supported by this runtime yet");
    return gPromiseOperations.newCapability(constructor, collecting);
}

twval PerformPromiseThen(twval promise, twval onFulfilled, twval onRejected, twval capability, bool collecting) {
    if (!gPromiseOperations.performThen) RaiseError("PerformPromiseThen is not supported by this runtime yet");
    return gPromiseOperations.performThen(promise, onFulfilled, onRejected, capability, collecting);
}

twval PromiseResolve(twval constructor, twval x, bool collecting) {
    if (!gPromiseOperations.resolve) RaiseError("PromiseResolve is not supported by this runtime yet");
    return gPromiseOperations.resolve(constructor, x, collecting);
}

twval JS_NewOwnPromiseCapability(twval constructor, bool collecting) {
    if (!gPromiseOperations.newOwnCapability)
        RaiseError("JS_NewOwnPromiseCapability is not supported by this runtime yet");
    return gPromiseOperations.newOwnCapability(constructor, collecting);
}

void JS_SettlePromiseCapability(twval capability, bool reject, twval value, bool collecting) {
    if (!gPromiseOperations.settleCapability)
        RaiseError("JS_SettlePromiseCapability is not supported by this runtime yet");
    gPromiseOperations.settleCapability(capability, reject, value, collecting);
}

twval JS_CapabilityPromise(twval capability) {
    if (!gPromiseOperations.capabilityPromise) RaiseError("JS_CapabilityPromise is not supported by this runtime yet");
    return gPromiseOperations.capabilityPromise(capability);
}

int32_t AgentSignifier() { return CurrentThread().agentSignifier; }

bool AgentCanSuspend() { return CurrentThread().agentCanBlock != 0; }

AgentWaitRecord* GetAgentWaitRecord(int32_t signifier) {
    std::lock_guard<std::mutex> hold(gWaitRecordsLock);
    // operator[] inserts on a miss, so even this read can change the map and needs the lock.
    return gWaitRecords[signifier];
}

void SetAgentWaitRecord(int32_t signifier, AgentWaitRecord* record) {
    std::lock_guard<std::mutex> hold(gWaitRecordsLock);
    gWaitRecords[signifier] = record;
}

}  // namespace tw
