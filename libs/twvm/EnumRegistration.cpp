#include "twvm/EnumRegistration.h"

#include <cstring>

#include "twvm/Registration.h"

namespace tw {

void RegisterEnumType(const char* typeName) {
    FindOrMakeHiddenPrototype("Object", typeName, kAttrRegistration);
}

void RegisterEnumConstants(std::span<const EnumConstant> constants) {
    const char* typeName = nullptr;
    for (const EnumConstant& c : constants) {
        if (!typeName || std::strcmp(typeName, c.typeName) != 0) {
            typeName = c.typeName;
            RegisterEnumType(typeName);
        }
        DefineInt64Constant(nullptr, InternAtom(c.name), c.value, kAttrRegistration);
    }
}

}  // namespace tw
