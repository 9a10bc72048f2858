// The routines the interpreter's opcodes call for everything beyond moving values: Kel arithmetic
// over mixed operand kinds, the unary operators and shifts, comparisons, property and array access,
// and closures. Kel arithmetic is not ECMAScript's: a table over the kinds of both operands decides it.
#pragma once

#include <cmath>
#include <cstdint>

#include "twvm/Property.h"
#include "twvm/Value.h"

namespace tw {

// Binary arithmetic; the interpreter handles two plain doubles itself for Add, Sub, Mul and Div.
twval DoAdd(twval a, twval b);
twval DoSub(twval a, twval b);
twval DoMul(twval a, twval b);
twval DoDiv(twval a, twval b);
twval DoIDiv(twval a, twval b);
twval DoMod(twval a, twval b);
// The modulo of two plain doubles: "Modulo by zero" when |b| is below the epsilon.
// The remainder of two whole numbers below 2^53 (divisor not 0), computed exactly in integers
// with the sign of the dividend; false for any other pair. fmod's general loop is many times
// slower, and scripts mostly take remainders of counters.
inline bool WholeRemainder(double a, double b, double* out) {
    constexpr double kExact = 9007199254740992.0;
    if (!(std::fabs(a) < kExact && std::fabs(b) < kExact)) return false;
    // Both fit in int64 now; the casts back test wholeness without a rounding call.
    const int64_t ai = static_cast<int64_t>(a), bi = static_cast<int64_t>(b);
    if (static_cast<double>(ai) != a || static_cast<double>(bi) != b || bi == 0) return false;
    // 32-bit division where it fits (the cheaper instruction); INT32_MIN is left to 64 bits,
    // where its remainder by -1 cannot overflow.
    constexpr int64_t kInt32Max = 2147483647;
    const bool small = ai >= -kInt32Max && ai <= kInt32Max && bi >= -kInt32Max && bi <= kInt32Max;
    const int64_t r = small ? static_cast<int32_t>(ai) % static_cast<int32_t>(bi) : ai % bi;
    *out = r == 0 ? std::copysign(0.0, a) : static_cast<double>(r);
    return true;
}
twval DoModDoubles(double a, double b);
twval DoAnd(twval a, twval b);
twval DoOr(twval a, twval b);
twval DoXor(twval a, twval b);

// Unary operators.
twval DoNegate(twval a);
twval DoPlus(twval a);
twval DoNot(twval a);
twval DoBitNot(twval a);

// Shifts on the 64-bit pattern of a.
twval DoShiftLeft(twval a, twval b);
twval DoShiftRight(twval a, twval b);
twval DoShiftRightUnsigned(twval a, twval b);

// Comparisons (with the thread's epsilon for numbers); the result sets the frame's flag.
bool DoCmpLt(twval a, twval b);
bool DoCmpLe(twval a, twval b);
bool DoCmpGt(twval a, twval b);
bool DoCmpGe(twval a, twval b);
bool DoCmpEq(twval a, twval b);
bool DoCmpNe(twval a, twval b);

// Property access behind the inline cache (the interpreter tries the cache first).
twval DoGetProp(twval object, uint32_t atom, PropertySlotCache* cache);
twval DoGetDeclared(twval object, uint32_t atom, PropertySlotCache* cache);
void DoSetProp(twval value, twval object, uint32_t atom, PropertySlotCache* cache);
void DoSetDeclared(twval value, twval object, uint32_t atom, PropertySlotCache* cache);
twval DoGetArrayProp(twval object, uint32_t atom);
twval DoToArray(twval value);

// Array element access through script arrays and indexed accessors.
enum class ArrayAccess { kGet, kSet, kGetForWrite };
twval DoArrayAccess(twval owner, twval array, twval index, twval value, ArrayAccess mode);

// Closures.
twval DoMakeClosure(twval callee, twval function, twval environment);
twval DoLoadClosure(twval callee);

}  // namespace tw
