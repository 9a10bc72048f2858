#include "twvm/VMInstructions.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/ValueProperties.h"

namespace tw {

namespace {

// ---- operand kinds ----

constexpr uint32_t Bit(uint8_t kind) { return kind < 32 ? 1u << kind : 0; }

constexpr uint32_t kNum = Bit(kKindNumber);
constexpr uint32_t kStr = Bit(kKindString);
constexpr uint32_t kObj = Bit(kKindObject);
constexpr uint32_t kI32 = Bit(kKindInt32);
constexpr uint32_t kUndef = Bit(kKindUndefined);
constexpr uint32_t kPtr = Bit(kKindPtr);
constexpr uint32_t kI64 = Bit(kKindInt64);
constexpr uint32_t kNull = Bit(kKindNull);
constexpr uint32_t kBool = Bit(kKindBool);
constexpr uint32_t kNat = Bit(kKindNativeClass);

// The kinds of an operand pair, as bits, so that a table row is one test.
struct Kinds {
    uint8_t a, b;

    bool Is(uint32_t setA, uint32_t setB) const { return (Bit(a) & setA) && (Bit(b) & setB); }
    // One operand of `kind`, the other of a kind in `others`.
    bool Either(uint8_t kind, uint32_t others) const {
        return (a == kind && (Bit(b) & others)) || (b == kind && (Bit(a) & others));
    }
};

Kinds KindsOf(twval a, twval b) { return Kinds{ValueKind(a), ValueKind(b)}; }

// ---- the operand classes in front of the value tables ----

// Texts of one routine for the classes it refuses.
struct RoutineTexts {
    const char* undefinedValue;
    const char* pointerUse;
    const char* nativeUse;
    // What an object that stands for no resource raises once the operands went through their
    // indices; null for the routines that refuse every object outright (with `nativeUse`).
    const char* objectLeft;
};

#define TW_RESOURCE_TEXT(routine) \
    routine " :: Deprecated: Using resources within arithmentic operations is not allowed in the new runtime"

constexpr RoutineTexts kAddTexts{"DoAdd :: undefined value", "DoAdd :: illegal pointer use", TW_RESOURCE_TEXT("DoAdd"),
                                 nullptr};
constexpr RoutineTexts kSubTexts{"DoSub :: undefined value", "DoSub :: illegal pointer use", TW_RESOURCE_TEXT("DoSub"),
                                 nullptr};
constexpr RoutineTexts kMulTexts{"DoMul :: undefined value", "DoMul :: illegal pointer use", TW_RESOURCE_TEXT("DoMul"),
                                 nullptr};
constexpr RoutineTexts kDivTexts{"DoDiv :: undefined value", "DoDiv :: illegal pointer use", TW_RESOURCE_TEXT("DoDiv"),
                                 "DoDiv :: Malformed variable"};
// Integer division shares division's resource text.
constexpr RoutineTexts kIDivTexts{"DoIDiv :: Execution Error", "DoIDiv :: Execution Error", TW_RESOURCE_TEXT("DoDiv"),
                                  "DoIDiv :: Execution Error"};
constexpr RoutineTexts kModTexts{"DoMod :: undefined value", "DoMod :: illegal pointer use",
                                 "DoMod :: malformed variable", "DoMod :: Malformed variable"};
constexpr RoutineTexts kAndTexts{"DoAnd :: undefined value", "DoAnd :: illegal pointer use",
                                 "DoAnd :: malformed variable", "DoAnd :: Malformed variable"};
constexpr RoutineTexts kOrTexts{"DoOr :: undefined value", "DoOr :: illegal pointer use", "DoOr :: malformed variable",
                                "DoOr :: Malformed variable"};
constexpr RoutineTexts kXorTexts{"DoXor :: undefined value", "DoXor :: illegal pointer use",
                                 "DoXor :: malformed variable", "DoXor :: Malformed variable"};

#undef TW_RESOURCE_TEXT

constexpr uint32_t kUndefinedPartners = kNum | kStr | kObj | kI32 | kUndef | kPtr | kI64 | kNull | kBool | kNat;
constexpr uint32_t kPointerPartners = kNum | kStr | kObj | kI32 | kPtr | kI64 | kNull | kBool | kNat;
constexpr uint32_t kNativePartners = kNum | kStr | kObj | kI32 | kI64 | kNull | kBool | kNat;
constexpr uint32_t kObjectPartners = kNum | kStr | kObj | kI32 | kI64 | kNull | kBool;

// Raises for the unset, undefined, pointer and native classes, and for objects where the routine
// refuses them. Returns true when resource operands were replaced by their indices: the routine
// then starts again on the new pair.
bool SettleOperandClasses(twval& a, twval& b, Kinds k, const RoutineTexts& texts) {
    if (k.a == kKindUnset || k.b == kKindUnset) RaiseScriptError(kReferenceError, "could not find variable");
    if (k.Either(kKindUndefined, kUndefinedPartners)) RaiseError(texts.undefinedValue);
    if (k.Either(kKindPtr, kPointerPartners)) RaiseError(texts.pointerUse);
    if (k.Either(kKindNativeClass, kNativePartners)) RaiseError(texts.nativeUse);
    if (!k.Either(kKindObject, kObjectPartners)) return false;
    if (!texts.objectLeft) RaiseError(texts.nativeUse);
    a = ResourceToIndexValue(a);
    b = ResourceToIndexValue(b);
    if (ValueIsObjectTag(a) || ValueIsObjectTag(b)) RaiseError(texts.objectLeft);
    return true;
}

// ---- wrapping integer arithmetic ----
//
// int32 and int64 results wrap around: the work is done on the unsigned patterns.

int32_t Add32(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}
int32_t Sub32(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}
int32_t Mul32(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y));
}
int32_t Neg32(int32_t x) { return static_cast<int32_t>(0u - static_cast<uint32_t>(x)); }
int64_t Add64(int64_t x, int64_t y) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y));
}
int64_t Sub64(int64_t x, int64_t y) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y));
}
int64_t Mul64(int64_t x, int64_t y) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
}
int64_t Neg64(int64_t x) { return static_cast<int64_t>(0ull - static_cast<uint64_t>(x)); }

// Truncated division; the smallest integer divided by -1 wraps to itself, with remainder 0.
int32_t Quotient32(int32_t x, int32_t y, const char* zeroText) {
    if (y == 0) RaiseError(zeroText);
    return y == -1 ? Neg32(x) : x / y;
}
int32_t Remainder32(int32_t x, int32_t y, const char* zeroText) {
    if (y == 0) RaiseError(zeroText);
    return y == -1 ? 0 : x % y;
}
int64_t Quotient64(int64_t x, int64_t y, const char* zeroText) {
    if (y == 0) RaiseError(zeroText);
    return y == -1 ? Neg64(x) : x / y;
}
int64_t Remainder64(int64_t x, int64_t y, const char* zeroText) {
    if (y == 0) RaiseError(zeroText);
    return y == -1 ? 0 : x % y;
}

// Truncation toward zero as the processor's conversion does it: NaN, the infinities and values
// out of range give the smallest int64.
int64_t TruncateToInt64(double d) {
    constexpr double kTwo63 = 9223372036854775808.0;
    return d >= -kTwo63 && d < kTwo63 ? static_cast<int64_t>(d) : std::numeric_limits<int64_t>::min();
}

double Epsilon() { return CurrentThread().epsilon; }

// The floating remainder (sign of the dividend); a divisor within epsilon of zero raises.
twval FloatRemainder(double a, double b, const char* zeroText) {
    if (std::fabs(b) < Epsilon()) RaiseError(zeroText);
    double whole;
    if (WholeRemainder(a, b, &whole)) return BoxDouble(whole);
    return BoxDouble(std::fmod(a, b));  // BoxDouble stores a NaN in canonical form
}

// ---- strings ----

std::string_view TextOf(twval v) {
    const VXString* s = ValueToStringLeaf(v);
    return s ? s->View() : std::string_view();
}

// Repetitions that would need more than this many bytes raise instead of allocating.
constexpr uint64_t kMaxRepeatedBytes = 1ull << 30;

twval RepeatString(twval text, int32_t count) {
    const std::string_view piece = TextOf(text);
    if (count <= 0 || piece.empty()) return BoxCString("");
    if (piece.size() > kMaxRepeatedBytes / static_cast<uint64_t>(count)) RaiseError("DoMulKel :: string too long");
    const uint64_t total = static_cast<uint64_t>(count) * piece.size();
    std::string out;
    out.reserve(static_cast<size_t>(total));
    for (int32_t i = 0; i < count; i++) out += piece;
    return BoxStdString(std::move(out));
}

// ---- objects and arrays ----

bool RunningKelFunction() {
    VXObjectBase* current = CurrentThread().currentFunction;
    const CScriptRef* f = current ? ObjectFunctionData(current) : nullptr;
    return f && (f->flags & kFunctionKel);
}

VXObjectBase* ObjectOperand(twval v) {
    // Only Kel code names instances by number: elsewhere a number is a number, whose members are
    // Number.prototype's, whatever instance its value would name (-2 is "other" to Kel code).
    if ((ValueIsDouble(v) || ValueIsInt32(v)) && !RunningKelFunction()) return F_JS_ToObject(v);
    VXObjectBase* o = ArgToObject(v);
    if (!o) RaiseError("cannot access property of a null object");
    return o;
}

// The object whose shape the cache entry remembers, or null on a miss (also when the slot now holds an
// accessor record: the shape cannot tell data from accessor slots).
VXObjectBase* CacheHit(twval object, const PropertySlotCache* cache) {
    if (!cache || !cache->shape || !ValueIsObjectTag(object)) return nullptr;
    VXObjectBase* o = ValueToObjectOrNull(object);
    if (!o || !OwnSlotCached(o, cache) || HoldsAccessorRecord(o->slots[cache->slot])) return nullptr;
    return o;
}

[[noreturn]] void RaiseNotDefined(uint32_t atom) {
    char message[128];
    std::snprintf(message, sizeof message, "%s is not defined", AtomName(atom));
    RaiseScriptError(kReferenceError, message);
}

[[noreturn]] void RaiseNotInitialized(uint32_t atom) {
    char message[128];
    std::snprintf(message, sizeof message, "can't access lexical declaration '%s' before initialization",
                  AtomName(atom));
    RaiseScriptError(kReferenceError, message);
}

twval NewKelArray() { return BoxLeaf(VXArray::Create(0, kArrayFillZero)); }

bool IsScriptArray(twval v) { return ValueAs<VXArray>(v) != nullptr; }

// An element read: a hole or a position outside the array is an error.
twval ReadElement(VXArray* array, int64_t index) {
    if (index < 0 || array->GetOwnElement(static_cast<uint64_t>(index)).absent) RaiseError("index out of range");
    return array->Get(static_cast<uint64_t>(index));
}

int64_t IndexFromDouble(double d) { return std::isfinite(d) ? TruncateToInt64(d) : 0; }

twval AccessThroughAccessor(VXIndexedAccessor* accessor, twval owner, twval index, twval value, ArrayAccess mode) {
    const twval self = BoxObject(ObjectOperand(owner));
    switch (mode) {
        case ArrayAccess::kGet: return CallIndexedGetter(self, index, accessor);
        case ArrayAccess::kSet: CallIndexedSetter(self, index, value, accessor); return kUndefined;
        case ArrayAccess::kGetForWrite: {
            twval current = CallIndexedGetter(self, index, accessor);
            if (IsScriptArray(current)) return current;
            twval fresh = NewKelArray();
            CallIndexedSetter(self, index, fresh, accessor);
            return fresh;
        }
    }
    RaiseError("Invalid Kel array access instruction");
}

twval AccessThroughArray(VXArray* array, int64_t index, twval value, ArrayAccess mode) {
    switch (mode) {
        case ArrayAccess::kGet: return ReadElement(array, index);
        case ArrayAccess::kSet: array->Set(index, value); return kUndefined;
        case ArrayAccess::kGetForWrite: {
            twval current = array->Get(static_cast<uint64_t>(index));
            if (IsScriptArray(current)) return current;
            twval fresh = NewKelArray();
            array->Set(index, fresh);
            return fresh;
        }
    }
    RaiseError("Invalid Kel array access instruction");
}

// ---- unary helpers ----

// An object operand of a unary operator stands for its resource index or engine-object id.
twval ThroughIndex(twval v, twval (*op)(twval)) {
    twval index = ResourceToIndexValue(v);
    if (ValueIsObjectTag(index)) RaiseError("Malformed variable");
    return op(index);
}

// ---- shifts ----

struct ShiftOperands {
    int64_t x;
    uint32_t n;
};

ShiftOperands ReadShiftOperands(twval a, twval b, const char* op) {
    char message[64];
    if (a == kUnset) {
        std::snprintf(message, sizeof message, "could not find variable before '%s'", op);
        RaiseScriptError(kReferenceError, message);
    }
    if (b == kUnset) {
        std::snprintf(message, sizeof message, "could not find variable after '%s'", op);
        RaiseScriptError(kReferenceError, message);
    }
    // The count is taken modulo 64, negative counts included.
    const uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(ArgToInt64(b)) & 63u);
    return ShiftOperands{ArgToInt64(a), n};
}

// ---- bitwise ----

enum class BitOp { kAnd, kOr, kXor };

template <class Int>
Int ApplyBitOp(BitOp op, Int x, Int y) {
    switch (op) {
        case BitOp::kAnd: return x & y;
        case BitOp::kOr: return x | y;
        case BitOp::kXor: return x ^ y;
    }
    return 0;
}

twval DoBitwise(twval a, twval b, BitOp op, const RoutineTexts& texts) {
    Kinds k = KindsOf(a, b);
    if (SettleOperandClasses(a, b, k, texts)) return DoBitwise(a, b, op, texts);
    if (k.Is(kI32, kStr | kI32)) {
        const int32_t x = ArgToInt32(a);
        return BoxInt32(ApplyBitOp(op, x, ArgToInt32(b)));
    }
    const int64_t x = ArgToInt64(a);
    const int64_t result = ApplyBitOp(op, x, ArgToInt64(b));
    // Boxed int64 values never change and compare by value, so an operand that already holds the
    // result serves as it (x & mask where x has no other bits, x | flag where the flag is set).
    if (k.a == kKindInt64 && result == x) return a;
    if (k.b == kKindInt64 && result == Int64KindValue(b)) return b;
    return BoxInt64Shared(result);
}

}  // namespace

// ---- binary arithmetic ----

twval DoAdd(twval a, twval b) {
    const Kinds k = KindsOf(a, b);
    SettleOperandClasses(a, b, k, kAddTexts);  // refuses every object, so never converts
    if (k.Is(kNum | kI32 | kI64 | kBool, kNum | kBool) || k.Is(kNum | kBool, kStr | kI32 | kI64)) {
        const double x = ArgToReal(a);
        return BoxDouble(x + ArgToReal(b));
    }
    if (k.Is(kStr, kStr)) {
        return BoxLeaf(VXString::Concat(TextOf(a), TextOf(b)));
    }
    if (k.Is(kI32, kStr | kI32)) {
        const int32_t x = ArgToInt32(a);
        return BoxInt32(Add32(x, ArgToInt32(b)));
    }
    if (k.Is(kI32, kI64) || k.Is(kI64, kStr | kI32 | kI64)) {
        const int64_t x = ArgToInt64(a);
        return BoxInt64(Add64(x, ArgToInt64(b)));
    }
    RaiseError("DoAdd :: Execution Error");
}

twval DoSub(twval a, twval b) {
    const Kinds k = KindsOf(a, b);
    SettleOperandClasses(a, b, k, kSubTexts);
    if (k.Is(kNum | kStr | kBool, kNum | kStr | kI32 | kI64 | kBool) || k.Is(kI32 | kI64, kNum | kBool)) {
        const double x = ArgToReal(a);
        return BoxDouble(x - ArgToReal(b));
    }
    if (k.Is(kI32, kStr | kI32)) {
        const int32_t x = ArgToInt32(a);
        return BoxInt32(Sub32(x, ArgToInt32(b)));
    }
    if (k.Is(kI32, kI64) || k.Is(kI64, kStr | kI32 | kI64)) {
        const int64_t x = ArgToInt64(a);
        return BoxInt64(Sub64(x, ArgToInt64(b)));
    }
    RaiseError("DoSub :: Execution Error");
}

twval DoMul(twval a, twval b) {
    const Kinds k = KindsOf(a, b);
    SettleOperandClasses(a, b, k, kMulTexts);
    if (k.Is(kNum | kI32 | kI64 | kBool, kNum | kBool) || k.Is(kNum | kBool, kI32 | kI64)) {
        const double x = ArgToReal(a);
        return BoxDouble(x * ArgToReal(b));
    }
    if (k.Is(kNum | kI32 | kI64, kStr)) return RepeatString(b, ArgToInt32(a));
    if (k.Is(kI32, kI32)) return BoxInt32(Mul32(ValueInt32(a), ValueInt32(b)));
    if (k.Is(kI32, kI64) || k.Is(kI64, kI32 | kI64)) {
        const int64_t x = ArgToInt64(a);
        return BoxInt64(Mul64(x, ArgToInt64(b)));
    }
    RaiseError("DoMulKel :: Execution Error");
}

twval DoDiv(twval a, twval b) {
    const Kinds k = KindsOf(a, b);
    if (SettleOperandClasses(a, b, k, kDivTexts)) return DoDiv(a, b);
    if (k.Is(kNum | kStr | kBool, kNum | kStr | kI32 | kI64 | kBool) || k.Is(kI32, kNum | kStr | kI32 | kI64 | kBool) ||
        k.Is(kI64, kNum | kStr)) {
        const double x = ArgToReal(a);
        return BoxDouble(x / ArgToReal(b));
    }
    if (k.Is(kI64, kI32 | kI64 | kBool)) {
        const int64_t x = ArgToInt64(a);
        return BoxDouble(static_cast<double>(Quotient64(x, ArgToInt64(b), "DoDiv :: Divide by zero")));
    }
    RaiseError("DoDiv :: Execution Error");
}

twval DoIDiv(twval a, twval b) {
    static constexpr const char* kZero = "DoIDiv :: Divide by zero";
    const Kinds k = KindsOf(a, b);
    if (SettleOperandClasses(a, b, k, kIDivTexts)) return DoIDiv(a, b);
    if (k.Is(kNum, kNum)) {
        const double x = ValueDouble(a), y = ValueDouble(b);
        if (!std::isfinite(y)) return BoxInt32(std::isfinite(x) ? 0 : 1);
        return BoxDouble(static_cast<double>(Quotient64(TruncateToInt64(x), TruncateToInt64(y), kZero)));
    }
    if (k.Is(kNum, kStr | kI32 | kI64 | kBool) || k.Is(kBool, kNum | kStr | kI32 | kI64 | kBool) ||
        k.Is(kStr | kI32 | kI64, kBool)) {
        const int64_t x = ArgToInt64(a);
        return BoxDouble(static_cast<double>(Quotient64(x, ArgToInt64(b), kZero)));
    }
    if (k.Is(kStr | kI32 | kI64, kNum)) {
        const int64_t x = ArgToInt64(a);
        const double y = ValueDouble(b);
        if (!std::isfinite(y)) return BoxInt32(0);
        return BoxDouble(static_cast<double>(Quotient64(x, TruncateToInt64(y), kZero)));
    }
    if (k.Is(kStr, kStr | kI32 | kI64) || k.Is(kI32, kI64) || k.Is(kI64, kStr | kI32 | kI64)) {
        const int64_t x = ArgToInt64(a);
        return BoxInt64(Quotient64(x, ArgToInt64(b), kZero));
    }
    if (k.Is(kI32, kStr | kI32)) {
        const int32_t x = ArgToInt32(a);
        return BoxInt32(Quotient32(x, ArgToInt32(b), kZero));
    }
    RaiseError("DoIDiv :: Execution Error");
}

twval DoMod(twval a, twval b) {
    static constexpr const char* kZero = "DoMod :: Modulo by zero";
    const Kinds k = KindsOf(a, b);
    if (SettleOperandClasses(a, b, k, kModTexts)) return DoMod(a, b);
    if (k.Is(kNum | kStr, kNum | kStr | kI32 | kI64 | kBool) || k.Is(kI32 | kI64, kNum | kBool) ||
        k.Is(kBool, kNum | kI32 | kI64 | kBool)) {
        const double x = ArgToReal(a);
        return FloatRemainder(x, ArgToReal(b), kZero);
    }
    if (k.Is(kI32, kStr | kI32)) return BoxInt32(Remainder32(ValueInt32(a), ArgToInt32(b), kZero));
    if (k.Is(kI32, kI64) || k.Is(kI64, kStr | kI32 | kI64)) {
        const int64_t x = ArgToInt64(a);
        return BoxInt64(Remainder64(x, ArgToInt64(b), kZero));
    }
    RaiseError("DoMod :: Execution Error");
}

twval DoModDoubles(double a, double b) { return FloatRemainder(a, b, "Modulo by zero"); }

twval DoAnd(twval a, twval b) { return DoBitwise(a, b, BitOp::kAnd, kAndTexts); }
twval DoOr(twval a, twval b) { return DoBitwise(a, b, BitOp::kOr, kOrTexts); }
twval DoXor(twval a, twval b) { return DoBitwise(a, b, BitOp::kXor, kXorTexts); }

// ---- unary operators ----

twval DoNegate(twval a) {
    if (ValueIsDouble(a)) return BoxDouble(-ValueDouble(a));
    switch (ValueKind(a)) {
        case kKindNumber:
        case kKindString:
        case kKindBool: return BoxDouble(-ArgToReal(a));
        case kKindInt32: return BoxInt32(Neg32(ValueInt32(a)));
        case kKindInt64: return BoxInt64(Neg64(ArgToInt64(a)));
        case kKindObject: return ThroughIndex(a, DoNegate);
        default: RaiseError("Malformed variable");
    }
}

twval DoPlus(twval a) {
    switch (ValueKind(a)) {
        case kKindNumber:
        case kKindString:
        case kKindInt32:
        case kKindInt64: return a;
        case kKindBool: return BoxDouble(ArgToReal(a));
        case kKindObject: return ThroughIndex(a, DoPlus);
        default: RaiseError("Malformed variable");
    }
}

twval DoNot(twval a) { return BoxBool(!ArgToBool(a)); }

twval DoBitNot(twval a) {
    switch (ValueKind(a)) {
        case kKindNumber:
        case kKindString:
        case kKindInt32:
        case kKindInt64:
        case kKindBool: return BoxInt64Shared(~ArgToInt64(a));
        case kKindObject: return ThroughIndex(a, DoBitNot);
        default: RaiseError("Malformed variable");
    }
}

// ---- shifts ----

twval DoShiftLeft(twval a, twval b) {
    const ShiftOperands s = ReadShiftOperands(a, b, "<<");
    return BoxInt64Shared(static_cast<int64_t>(static_cast<uint64_t>(s.x) << s.n));
}

twval DoShiftRight(twval a, twval b) {
    const ShiftOperands s = ReadShiftOperands(a, b, ">>");
    return BoxInt64Shared(s.x >> s.n);  // arithmetic: the sign is copied in
}

twval DoShiftRightUnsigned(twval a, twval b) {
    const ShiftOperands s = ReadShiftOperands(a, b, ">>>");
    return BoxInt64Shared(static_cast<int64_t>(static_cast<uint64_t>(s.x) >> s.n));
}

// ---- comparisons ----
//
// Two plain doubles compare with the epsilon directly; every other pair goes through
// CompareValues, whose -2 (no order) makes every ordering false and the pair unequal.

namespace {

// A boxed int64 (a leaf, or the handle form ValueKind also counts as int64).
inline bool IsInt64Kind(const twval& v) {
    if (ValueIsHandle(v)) return true;
    if (!ValueIsLeafTag(v)) return false;
    const auto* leaf = static_cast<const TracedGCBase*>(ValuePointer(v));
    return leaf && leaf->kind == kKindInt64;
}

// The pairs that scripts compare most after two doubles: an int64 against a double or another
// whole number. Answers as CompareValues does (-1, 0, 1, or -2 for no order); false for any
// other pair.
inline bool QuickCompare(const twval& a, const twval& b, int32_t* out) {
    const bool a64 = IsInt64Kind(a), b64 = IsInt64Kind(b);
    if (!a64 && !b64) return false;
    if ((a64 || ValueIsInt32(a)) && (b64 || ValueIsInt32(b))) {
        const int64_t x = a64 ? Int64KindValue(a) : ValueInt32(a);
        const int64_t y = b64 ? Int64KindValue(b) : ValueInt32(b);
        *out = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    double x, y;
    if (a64 && ValueIsDouble(b)) {
        x = static_cast<double>(Int64KindValue(a));
        y = ValueDouble(b);
    } else if (b64 && ValueIsDouble(a)) {
        x = ValueDouble(a);
        y = static_cast<double>(Int64KindValue(b));
    } else {
        return false;
    }
    const double d = x - y;
    *out = std::isnan(d) ? -2 : std::fabs(d) <= Epsilon() ? 0 : d < 0 ? -1 : 1;
    return true;
}

}  // namespace

bool DoCmpLt(twval a, twval b) {
    if (ValueIsDouble(a) && ValueIsDouble(b)) return ValueDouble(b) > ValueDouble(a) + Epsilon();
    if (int32_t c; QuickCompare(a, b, &c)) return c == -1;
    return CompareValues(a, b, Epsilon(), true) == -1;
}

bool DoCmpLe(twval a, twval b) {
    if (ValueIsDouble(a) && ValueIsDouble(b)) return ValueDouble(b) >= ValueDouble(a) - Epsilon();
    int32_t c;
    if (!QuickCompare(a, b, &c)) c = CompareValues(a, b, Epsilon(), true);
    return c == 0 || c == -1;
}

bool DoCmpGt(twval a, twval b) {
    if (ValueIsDouble(a) && ValueIsDouble(b)) return ValueDouble(a) > ValueDouble(b) + Epsilon();
    if (int32_t c; QuickCompare(b, a, &c)) return c == -1;
    return CompareValues(b, a, Epsilon(), true) == -1;
}

bool DoCmpGe(twval a, twval b) {
    if (ValueIsDouble(a) && ValueIsDouble(b)) return ValueDouble(a) >= ValueDouble(b) - Epsilon();
    int32_t c;
    if (!QuickCompare(b, a, &c)) c = CompareValues(b, a, Epsilon(), true);
    return c == 0 || c == -1;
}

bool DoCmpEq(twval a, twval b) {
    if (ValueIsDouble(a) && ValueIsDouble(b)) {
        const double x = ValueDouble(a), y = ValueDouble(b);
        return x == y || std::fabs(x - y) <= Epsilon();  // NaN fails both
    }
    // undefined equals only itself (kUnset is not undefined).
    if (a == kUndefined || b == kUndefined) return a == b;
    if (int32_t c; QuickCompare(a, b, &c)) return c == 0;
    return CompareValues(a, b, Epsilon(), false) == 0;
}

bool DoCmpNe(twval a, twval b) { return !DoCmpEq(a, b); }

// ---- property access ----

// A read served by the prototype part of the cache.
bool PrototypeCacheRead(twval object, const PropertySlotCache* cache, twval* out) {
    VXObjectBase* o = cache ? ValueToObjectOrNull(object) : nullptr;
    VXObjectBase* holder = o ? CachedPrototypeHolder(o, cache) : nullptr;
    if (!holder || HoldsAccessorRecord(holder->slots[cache->protoSlot])) return false;
    *out = holder->slots[cache->protoSlot];
    return true;
}

// The accessor record that the prototype part of the cache finds, or null.
VXAccessor* PrototypeCacheAccessor(twval object, const PropertySlotCache* cache) {
    VXObjectBase* o = cache ? ValueToObjectOrNull(object) : nullptr;
    VXObjectBase* holder = o ? CachedPrototypeHolder(o, cache) : nullptr;
    if (!holder) return nullptr;
    const twval v = holder->slots[cache->protoSlot];
    if (!ValueIsLeafTag(v)) return nullptr;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(v));
    return leaf && leaf->typeId == VXAccessor::StaticTypeId() ? static_cast<VXAccessor*>(leaf) : nullptr;
}

twval DoGetProp(twval object, uint32_t atom, PropertySlotCache* cache) {
    // Bare arrays and primitives are read without making their objects where none is needed.
    if (twval v; !ValueIsObjectTag(object) && GetPropOfValue(object, atom, cache, &v)) return v;
    if (VXObjectBase* o = CacheHit(object, cache)) return o->slots[cache->slot];
    // The prototype part of the cache, checked once: a data property, or a getter met before at
    // this site on the same chain, called without looking again.
    VXObjectBase* o = cache ? ValueToObjectOrNull(object) : nullptr;
    if (VXObjectBase* holder = o ? CachedPrototypeHolder(o, cache) : nullptr) {
        const twval v = holder->slots[cache->protoSlot];
        if (!HoldsAccessorRecord(v)) return v;
        if (auto* leaf = static_cast<TracedGCBase*>(ValuePointer(v)); leaf->typeId == VXAccessor::StaticTypeId()) {
            auto* accessor = static_cast<VXAccessor*>(leaf);
            if (!accessor->HasGetter()) return kUndefined;
            if (twval got; accessor->directGetter && accessor->directGetter(object, &got)) return got;
            return InvokeFunctionRecord(accessor->Getter(), object, 0, nullptr, RunningFrameCollects());
        }
    }
    return BindIndexedAccessor(object, ObjectOperand(object)->OpGetWithCache(atom, cache));
}

twval DoGetDeclared(twval object, uint32_t atom, PropertySlotCache* cache) {
    if (VXObjectBase* o = CacheHit(object, cache)) return o->slots[cache->slot];
    if (twval v; PrototypeCacheRead(object, cache, &v)) return v;
    VXObjectBase* o = ObjectOperand(object);
    const twval v = o->OpGetWithCache(atom, cache);
    // An existing property may hold undefined; only a missing one is an error.
    if (v == kUndefined && !o->OpHasProperty(atom)) RaiseNotDefined(atom);
    return BindIndexedAccessor(object, v);
}

void DoSetProp(twval value, twval object, uint32_t atom, PropertySlotCache* cache) {
    if (VXObjectBase* o = CacheHit(object, cache)) {
        WriteBarrierValue(o, value);
        o->slots[cache->slot] = value;
        return;
    }
    if (VXAccessor* accessor = PrototypeCacheAccessor(object, cache); accessor && accessor->HasSetter()) {
        if (accessor->directSetter && accessor->directSetter(object, value)) return;
        InvokeFunctionRecord(accessor->Setter(), object, 1, &value, RunningFrameCollects());
        return;
    }
    ObjectOperand(object)->OpSetWithCache(atom, value, cache);
}

void DoSetDeclared(twval value, twval object, uint32_t atom, PropertySlotCache* cache) {
    if (VXObjectBase* o = CacheHit(object, cache)) {
        WriteBarrierValue(o, value);
        o->slots[cache->slot] = value;
        return;
    }
    VXObjectBase* o = ObjectOperand(object);
    if (!o->OpHasProperty(atom)) RaiseNotInitialized(atom);
    o->OpSetWithCache(atom, value, cache);
}

twval DoGetArrayProp(twval object, uint32_t atom) {
    VXObjectBase* o = ObjectOperand(object);
    const twval current = o->OpGet(atom);
    if (IsScriptArray(current)) return current;
    if (ValueAs<VXIndexedAccessor>(current)) return BindIndexedAccessor(object, current);
    const twval fresh = NewKelArray();
    o->OpSet(atom, fresh);
    return fresh;
}

twval DoToArray(twval value) { return IsScriptArray(value) ? value : NewKelArray(); }

// ---- array elements ----

twval DoArrayAccess(twval owner, twval array, twval index, twval value, ArrayAccess mode) {
    // Plain reads and writes of a script array at a number index skip the conversions.
    if ((mode == ArrayAccess::kGet || mode == ArrayAccess::kSet) && ValueIsDouble(index)) {
        if (VXArray* a = ValueAs<VXArray>(array)) {
            const int64_t i = IndexFromDouble(ValueDouble(index));
            if (mode == ArrayAccess::kGet) return ReadElement(a, i);
            a->Set(i, value);
            return kUndefined;
        }
    }

    const twval converted = ResourceToIndexValue(index);
    if (ValueIsPtr(converted)) RaiseError("illegal pointer use as array index");
    const int64_t i = ArgToInt64(converted);
    if (i < 0) RaiseError("array index out of range");

    if (VXArray* a = ValueAs<VXArray>(array)) return AccessThroughArray(a, i, value, mode);
    if (VXIndexedAccessor* accessor = ValueAs<VXIndexedAccessor>(array))
        return AccessThroughAccessor(accessor, owner, converted, value, mode);
    if (VXBoundIndexedAccessor* bound = ValueAs<VXBoundIndexedAccessor>(array))
        return AccessThroughAccessor(bound->accessor, bound->owner, converted, value, mode);
    RaiseScriptError(kTypeError, "unable to dereference array");
}

// ---- closures ----

twval DoMakeClosure(twval callee, twval function, twval environment) {
    if (!ValueToObjectOrNull(environment)) RaiseError("expected object");
    CScriptRef* f = ValueToFunction(function);
    if (!f || !ValueIsFunction(callee)) RaiseError("expected function");
    CScriptRef* copy = CScriptRef::Clone(f);
    copy->PutOwnProperty(gAtomClosure, environment, kAttrRegistration);
    return BoxObject(copy);
}

twval DoLoadClosure(twval callee) {
    const VXObjectBase* o = ValueToObjectOrNull(callee);
    if (!o) RaiseError("expected object");
    return o->GetPropertyByAtom(gAtomClosure);  // unset when the function has no environment
}

}  // namespace tw
