// Enum constants as modules define them: global 64-bit integers (not writable, enumerable or
// configurable), each family with an empty type object of its own name on the global object
// ("TWEvent", "TWVKey", ...), whose prototype is the global "Object".
#pragma once

#include <cstdint>
#include <span>

namespace tw {

struct EnumConstant {
    const char* name;
    int64_t value;
    const char* typeName;  // the family's type object
};

// Defines the constants in order on the calling thread's global object, making each family's type
// object when the global object has no object of that name yet. A constant already defined is replaced.
void RegisterEnumConstants(std::span<const EnumConstant> constants);
// Only the type object, for families without constants.
void RegisterEnumType(const char* typeName);

}  // namespace tw
