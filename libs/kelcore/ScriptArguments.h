#pragma once
// Arguments that the core built-ins share: a script array, and a callback. Their conversion errors
// are the converters' own, named after the argument by the wrapper.
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Registration.h"

namespace tw {

// A script array, seen through its wrapper or as itself.
struct ArrayArgument {
    VXArray* array;
};

// A callback argument: anything callable.
struct FunctionArgument {
    CScriptRef* function;
};

template <>
struct ArgumentConverter<ArrayArgument> {
    static ArrayArgument Convert(const twval& v) {
        VXArray* array = ValueAs<VXArray>(v);
        if (!array) RaiseScriptError(kTypeError, "type error");
        return ArrayArgument{array};
    }
};

template <>
struct ArgumentConverter<FunctionArgument> {
    static FunctionArgument Convert(const twval& v) { return FunctionArgument{ExpectFunction(v, "expected function")}; }
};

}  // namespace tw
