// Calls of the ds built-ins as a script makes them, for the data-structure tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw::dstest {

inline twval Str(const char* text) { return BoxCString(text); }
inline twval Num(double d) { return BoxDouble(d); }

inline twval Call(const char* name, std::vector<twval> args = {}) {
    const twval f = CurrentThread().globalObject->GetPropertyByName(name);
    return InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
}

inline double CallNumber(const char* name, std::vector<twval> args) { return ArgToReal(Call(name, std::move(args))); }

// The text of a value: a string as it is, anything else as the string conversion gives it.
inline std::string Text(const twval& v) { return ArgToString(v)->Copy(); }

// The text of the error a call raises, or "<nothing raised>".
inline std::string Raised(const char* name, std::vector<twval> args) {
    try {
        Call(name, std::move(args));
    } catch (const ScriptException& e) {
        return ValueIsString(e.value) ? ArgToString(e.value)->Copy() : Text(e.value);
    }
    return "<nothing raised>";
}

}  // namespace tw::dstest
