// The text a test reads from a thrown script value: a string's text, or an error object's message.
#pragma once

#include <string>

#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw::test {

inline std::string ThrownText(const twval& v) {
    if (ValueIsString(v)) return ValueCString(v);
    if (VXObjectBase* o = ValueToObjectOrNull(v)) {
        twval message = o->GetPropertyByName("message");
        if (ValueIsString(message)) return ValueCString(message);
    }
    return "<not a string>";
}

}  // namespace tw::test
