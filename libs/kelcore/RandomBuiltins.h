// The random built-ins, registered by the maths module's init after the maths built-ins.
#pragma once

namespace tw {

void DefineRandomBuiltins();

}  // namespace tw
