// The text a test reads from a thrown script value: a string's text, or an error object's message.
#pragma once

#include <functional>
#include <string>

#include "twvm/Errors.h"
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

// The text of what `f` throws, or "<no error>".
inline std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        return ThrownText(e.value);
    }
    return "<no error>";
}

}  // namespace tw::test
