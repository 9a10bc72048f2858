// The module master: every built-in module's init, in the fixed order.
#pragma once

namespace tw {

// Runs every module init once, at start-up, after the VM and the core have started and before
// any game file is loaded.
void RegisterAllModules();

}  // namespace tw
