// The reflection built-ins: bound methods and script calls, variables by name, structs, static
// structs and deep copies.
#pragma once

namespace tw {

// Defines them on the global object; the runtime module's init calls it once.
void RegisterReflectionBuiltins();

}  // namespace tw
