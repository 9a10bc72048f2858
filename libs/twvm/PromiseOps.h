// The promise and agent operations that the intrinsics, the generator runtime and the built-in
// objects share. The Promise constructor itself and Atomics live with the standard built-ins.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

// True for an object (or a native-data value whose wrapper exists) with an own "[[PromiseState]]".
bool JS_IsPromise(twval value);

// PromiseResolve(%Promise%, x) with %Promise% read as the global object's own "Promise".
twval JS_PromiseResolve(twval x);

// A new TypeError object with the message, returned rather than thrown (promises reject with it).
twval NewTypeErrorValue(const char* message);

// ---- operations of the Promise built-in ----
// The Promise built-in lives above the VM and installs them when it registers; until then each
// raises "<name> is not supported by this runtime yet". With `collecting`, the collector may run in
// the script code they call (see InvokeFunctionCollecting): the caller holds what it keeps.

// A capability record of the constructor: "[[Promise]]", "[[Resolve]]" and "[[Reject]]".
twval JS_NewPromiseCapability(twval constructor, bool collecting = false);
// Registers the two reactions on the promise, or runs the matching one at once when it is settled;
// returns the capability's "[[Promise]]", or undefined when the capability is undefined.
twval PerformPromiseThen(twval promise, twval onFulfilled, twval onRejected, twval capability,
                         bool collecting = false);
// x itself when it is a promise of the constructor, else a new promise of it resolved with x.
twval PromiseResolve(twval constructor, twval x, bool collecting = false);

// A capability for native code that settles it itself, once, with JS_SettlePromiseCapability:
// for %Promise% the pending promise alone, which stands for its capability (no script can tell:
// it never sees the resolving functions), else a capability record as above.
twval JS_NewOwnPromiseCapability(twval constructor, bool collecting = false);
// Resolves (`reject` false) or rejects what the capability stands for, as its resolving functions
// would. The caller holds the capability.
void JS_SettlePromiseCapability(twval capability, bool reject, twval value, bool collecting = false);
// The promise of a capability of either kind.
twval JS_CapabilityPromise(twval capability);

struct PromiseOperations {
    twval (*newCapability)(twval constructor, bool collecting);
    twval (*performThen)(twval promise, twval onFulfilled, twval onRejected, twval capability, bool collecting);
    twval (*resolve)(twval constructor, twval x, bool collecting);
    twval (*newOwnCapability)(twval constructor, bool collecting);
    void (*settleCapability)(twval capability, bool reject, twval value, bool collecting);
    twval (*capabilityPromise)(twval capability);
};
void InstallPromiseOperations(const PromiseOperations& operations);

// The Atomics.wait record of one agent: Atomics.notify sets `notified`, Atomics.wait reads it.
struct AgentWaitRecord {
    uint8_t notified = 0;
};

int32_t AgentSignifier();
bool AgentCanSuspend();
// The record stored for the signifier; an unknown signifier is entered with none and null returned.
AgentWaitRecord* GetAgentWaitRecord(int32_t signifier);
// Stores (or with null, clears) the record of a signifier; the record stays owned by the caller.
void SetAgentWaitRecord(int32_t signifier, AgentWaitRecord* record);

}  // namespace tw
