// The module master: every built-in module's init, in the fixed order.
#pragma once

#include <span>

namespace tw {

struct ModuleInit {
    const char* name;
    void (*init)();
};

// The inits in the order the master runs them. A name that two inits define keeps the later
// definition, so the order is part of what scripts see.
std::span<const ModuleInit> ModuleInitOrder();

// Runs the given inits in order.
void RunModuleInits(std::span<const ModuleInit> inits);

// Runs every module init once, at start-up, after the VM and the core have started and before
// any game file is loaded.
void RegisterAllModules();

}  // namespace tw
