// The global object's standard values and functions and the VM intrinsics that compiled code calls.
#pragma once

namespace tw {

// Defines the global values, functions and intrinsics on the thread's global object.
void InitGlobalObject();

}  // namespace tw
