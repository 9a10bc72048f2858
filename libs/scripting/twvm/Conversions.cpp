/*
 * Maps a script value to true or false by switching on its kind; unset and unhandled kinds end in
 * a raised script error instead of a result.
 */
#include "twvm/Conversions.h"

#include "twvm/Errors.h"
#include "twvm/Leaves.h"

namespace tw {

bool JS_ToBoolean(const twval& v) {
    switch (ValueKind(v)) {
        case kKindNumber: {
            double d = ValueDouble(v);
            // NaN is the one double unequal to itself, so 0.0, -0.0 and NaN all give false.
            return !(d == 0.0 || d != d);
        }
        // Just the first byte is read, so the text "0" is true.
        case kKindString: return ValueCString(v)[0] != '\0';
        case kKindObject:
        case kKindSymbol:
        case kKindNativeClass: return true;
        case kKindInt32: return ValueInt32(v) != 0;
        case kKindBool: return v == kTrue;
        case kKindInt64:
            // A tagged-id handle reads as its low 16 bits; it is no leaf.
            return ValueIsHandle(v) ? (v.bits & 0xffff) != 0 : UnboxInt64(v) != 0;
        case kKindUndefined:
        case kKindNull: return false;
        case kKindBigInt: {
            const BigIntValue& b = UnboxBigInt(v);
            return !(b.sign == 1 && b.limbs.size() == 1 && b.limbs[0] == 0);
        }
        case kKindUnset: RaiseScriptError(kReferenceError, "Variable is undefined");
        default: RaiseErrorF("unhandled type (%d) for JS_ToBoolean", ValueKind(v));
    }
}

}  // namespace tw
