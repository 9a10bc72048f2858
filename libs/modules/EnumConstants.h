// The built-in enum constants: event numbers, key codes, colours, blend modes, buffer types and the
// rest of the engine numbers that scripts name. Each constant is a global 64-bit integer (not
// writable, enumerable or configurable); each family also has an empty type object of its own name
// on the global object ("TWEvent", "TWVKey", ...), whose prototype is the global "Object".
#pragma once

#include <span>

#include "twvm/EnumRegistration.h"

namespace tw {

// The module inits that define the constants, each of which then starts its engine system.
void CoreConstantsInit();
void EngineConstantsInit();
void PathConstantsInit();
void SequenceConstantsInit();
void SpriteSpeedConstantsInit();

// What each init defines, in definition order.
std::span<const EnumConstant> CoreConstants();
std::span<const EnumConstant> EngineConstants();
std::span<const EnumConstant> PathConstants();
std::span<const EnumConstant> SequenceConstants();
std::span<const EnumConstant> SpriteSpeedConstants();

}  // namespace tw
