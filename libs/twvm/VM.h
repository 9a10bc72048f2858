// Starting and stopping the VM, and the few process-wide objects that come with it.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// Collector modes: 0 generational, 1 a full collection every frame, 2 no collection.
void VMInit(uint8_t collectorMode, bool debugger);
// Without `final`, no last collection runs, so no finaliser runs at exit.
void VMShutdown(bool final);

// The ECMAScript library initialisers, in their fixed order; the built-in objects register theirs.
void InitESLibrary();

// The object that holds the game's global variables (distinct from the global object).
void CreateUserGlobalObject();
void ReleaseUserGlobalObject();
VXObjectBase* GetUserGlobalObject();
VXObjectBase* GetGlobalObject();

// An object value holding a new native function object for the callback (no name, no arguments).
twval NewNativeFunctionValue(twval (*callback)(twval self, twval callee, int32_t argc, twval* argv));

}  // namespace tw
