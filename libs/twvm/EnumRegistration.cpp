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
        // Constants share the process's boxes of small integers: a boxed int64 never changes and
        // compares by value, and hundreds of new leaves per VM were start-up work for nothing.
        CurrentThread().globalObject->PutOwnProperty(InternAtom(c.name), BoxInt64Shared(c.value), kAttrRegistration);
    }
}

}  // namespace tw
