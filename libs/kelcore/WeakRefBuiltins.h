// The weak-reference built-ins of the compatibility-core module and their prototype.
#pragma once

namespace tw {

// weak_ref_create, weak_ref_alive and weak_ref_any_alive.
void DefineWeakRefBuiltins();
// The hidden prototype "[[KelWeakRef]]" with its read-only "ref"; weak_ref_create needs it.
void DefineWeakRefPrototype();

}  // namespace tw
