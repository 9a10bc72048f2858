// The built-in function table: overloads, result types and constant evaluation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wgsl/Types.h"

namespace tw::wgsl {

enum BuiltinFlags : uint32_t {
    kBuiltinConst = 1,       // evaluated at shader creation when every argument is constant
    kBuiltinDerivative = 2,  // fragment stage only, needs uniform control flow
    kBuiltinBarrier = 4,     // compute stage only, needs uniform control flow
    kBuiltinSpecial = 8,     // checked by the resolver's own code
    kBuiltinValue = 16,      // returns a value that must be used
};

struct BuiltinInfo {
    const char* name;
    uint32_t flags;
};

// Index of the built-in function of that name, or -1.
int FindBuiltin(std::string_view name);
const BuiltinInfo& Builtin(int index);

// The lower the rank, the better the match; -1: no automatic conversion.
int ConversionRank(const Type* from, const Type* to);
// The concrete type an abstract one becomes when it must be stored.
const Type* Concretize(TypeTable& types, const Type* type);

struct BuiltinMatch {
    const Type* result = nullptr;
    std::vector<const Type*> params;  // what each argument converts to
};

// Picks the overload of a table-driven built-in for the argument types (loaded values).
bool MatchBuiltin(TypeTable& types, int builtin, const std::vector<const Type*>& args, BuiltinMatch& match);

// Evaluates a table-driven built-in on constant arguments already converted to the parameter types.
// Returns false with `error` set when the result cannot be represented; `supported` is false when
// this built-in has no constant evaluation here.
bool EvalBuiltin(TypeTable& types, int builtin, const std::vector<const Value*>& args, const Type* result,
                 Value& out, std::string& error, bool& supported);

// Checks a float result against its type's range (not finite, or past the largest f32).
bool Representable(const Type* scalar, double v);
bool RepresentableInt(const Type* scalar, __int128 v);

}  // namespace tw::wgsl
