/*
 * Raises a script error on every call; no bytecode runs here.
 */
#include "twvm/Interpreter.h"

#include "twvm/Errors.h"

namespace tw {

twval ExecuteBytecode(FunctionRecord*, twval, twval, int32_t, twval*) {
    RaiseError("bytecode cannot be executed: no interpreter in this build");
}

}  // namespace tw
