/*
 * Checks the virtual machine's operators, comparisons, property access, array access and closures
 * on boxed values, looking at the kind of box a result has as well as at its number. Operands and
 * outcomes are mostly written as table rows; a runner calls the routine for each row, and
 * ExpectOutcome compares the returned value or the raised error with the Expected in that row.
 * Error kinds reach it through a thread-wide factory which the fixture installs before a test and
 * restores afterwards, so these checks depend on that fixture. The property tests add counting
 * object operations, which turn a cache hit into a call that does not happen. Counters and
 * recorders are globals, so tests reset them before relying on them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "Thrown.h"
#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/ThreadContext.h"
#include "twvm/VMInstructions.h"

using namespace tw;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// The tag occupies the top 16 bits and the made-up address the lower 48. Rows using this value
// expect an error, because there is no object behind the address to read.
constexpr twval kFarPointer{(kTagPtr << 48) | 0x123456789abcull};
constexpr twval kHandle = BoxHandle(42, 0xab);  // an int64 kind that reads as 42

// The choice of box decides the result as much as the number does: in DoDiv, I(7) by I(2) gives
// 3.5, while L(7) by I(2) gives 3.
twval D(double d) { return BoxDouble(d); }
constexpr twval I(int32_t i) { return BoxInt32(i); }
twval L(int64_t i) { return BoxInt64(i); }
twval S(const char* s) { return BoxCString(s); }

// ---- test records ----

class VmTestResource : public TaggedInherit<VmTestResource, TWResource> {
public:
    static constexpr const char* kTypeName = "VmTestResource";
    // Nothing to trace, since the record holds no references to other values.
    void TraceChildren() override {}
};

// Stands for a native leaf that is neither string, number nor array, the operand class that the
// nativeUse messages are about.
class VmTestBlob : public TaggedInherit<VmTestBlob, OwnedData> {
public:
    static constexpr const char* kTypeName = "VmTestBlob";
    void TraceChildren() override {}
};

// Holds -1 until an error is built, so a stale kind from an earlier row cannot satisfy a later
// one.
int32_t gLastErrorKind = -1;
// Replaces the thread's error factory during a test. It notes the kind and returns the bare
// message as a string, which lets the thrown value be compared as text.
twval RecordingFactory(int32_t kind, const char* message) {
    gLastErrorKind = kind;
    return BoxCString(message);
}

// ---- expected outcomes ----

struct Expected {
    // Within this struct kError names the outcome form, which is why the default error kind below
    // has to be spelled tw::kError.
    enum Form { kDouble, kInt32, kInt64, kString, kBool, kSameValue, kError };
    Form form = kError;
    double number = 0;
    // Shared by the int32, int64 and bool forms; a bool is stored as 0 or 1.
    int64_t integer = 0;
    // Either the content of an expected string or the full message of an expected error, depending
    // on the form.
    std::string text;
    int32_t errorKind = tw::kError;
    // Used by kSameValue alone and compared bit by bit, so an equal string in another box does not
    // match.
    twval value{0};
};

Expected Make(Expected::Form form) {
    Expected e;
    e.form = form;
    return e;
}
Expected Dbl(double d) {
    Expected e = Make(Expected::kDouble);
    e.number = d;
    return e;
}
// An int32 widens to int64 without loss, so one field serves the three integer-like forms and the
// form alone tells which box is required.
Expected Integer(Expected::Form form, int64_t i) {
    Expected e = Make(form);
    e.integer = i;
    return e;
}
Expected Int32(int32_t i) { return Integer(Expected::kInt32, i); }
Expected Int64(int64_t i) { return Integer(Expected::kInt64, i); }
Expected Bool(bool b) { return Integer(Expected::kBool, b); }
Expected Str(const char* s) {
    Expected e = Make(Expected::kString);
    e.text = s;
    return e;
}
Expected Same(twval v) {
    Expected e = Make(Expected::kSameValue);
    e.value = v;
    return e;
}
// Keeps its own copy of the message, so the caller's buffer may go away once the Expected has been
// built.
Expected Raised(const char* text, int32_t kind) {
    Expected e = Make(Expected::kError);
    e.text = text;
    e.errorKind = kind;
    return e;
}
Expected Err(const char* text) { return Raised(text, tw::kError); }
Expected RefErr(const char* text) { return Raised(text, kReferenceError); }
Expected TypeErr(const char* text) { return Raised(text, kTypeError); }

// The mask drops the sign bit, so both 0x7ff8000000000000 and 0xfff8000000000000 pass. A NaN with
// further payload bits set fails.
bool IsCanonicalNaN(twval v) { return (v.bits & 0x7fffffffffffffffull) == 0x7ff8000000000000ull; }

// Runs one case and judges it. A ScriptException is matched by message and kind, a returned value
// by box kind first and content second. Other C++ exceptions are not caught here and end the test.
void ExpectOutcome(const std::function<twval()>& run, const Expected& want, const std::string& what) {
    // Without this reset, an error raised without going through the factory could pass on the kind
    // left by the previous case.
    gLastErrorKind = -1;
    twval got;
    try {
        got = run();
    } catch (const ScriptException& e) {
        const std::string text = tw::test::ThrownText(e.value);
        // Catches the case where a value was wanted but an error came; the raised text goes into
        // the failure message because it usually explains the cause.
        EXPECT_EQ(want.form, Expected::kError) << what << ": raised \"" << text << "\"";
        EXPECT_EQ(text, want.text) << what;
        EXPECT_EQ(gLastErrorKind, want.errorKind) << what << ": error kind";
        // The routine returned nothing, so got has no value to inspect below.
        return;
    }
    const std::string shown = ValueToDebugText(got);
    switch (want.form) {
        case Expected::kError: ADD_FAILURE() << what << ": expected \"" << want.text << "\", got " << shown; break;
        case Expected::kDouble:
            // A failed ASSERT leaves this function but not its caller, so the remaining rows of a
            // table still run. It also keeps the unboxing below from reading a value of another
            // kind.
            ASSERT_TRUE(ValueIsDouble(got)) << what << ": not a double: " << shown;
            // This matcher treats two NaNs as equal, which the plain double comparison would not,
            // and allows the usual few units in the last place.
            EXPECT_THAT(ValueDouble(got), testing::NanSensitiveDoubleEq(want.number)) << what;
            // The matcher accepts any NaN, so the bit pattern needs a check of its own.
            if (std::isnan(want.number)) {
                EXPECT_TRUE(IsCanonicalNaN(got)) << what << ": NaN not canonical";
            }
            // 0.0 and -0.0 compare equal, so the sign is checked apart. It matters for results
            // such as -6 % 3, where -0.0 is wanted.
            if (want.number == 0) {
                EXPECT_EQ(std::signbit(ValueDouble(got)), std::signbit(want.number)) << what << ": sign of zero";
            }
            break;
        case Expected::kInt32:
            ASSERT_TRUE(ValueIsInt32(got)) << what << ": not an int32: " << shown;
            EXPECT_EQ(ValueInt32(got), want.integer) << what;
            break;
        case Expected::kInt64:
            // The tag says that the value is a leaf and the kind says which one; a double or int32
            // holding the same number must not pass.
            ASSERT_TRUE(ValueIsLeafTag(got) && ValueKind(got) == kKindInt64)
                << what << ": not a boxed int64: " << shown;
            EXPECT_EQ(UnboxInt64(got), want.integer) << what;
            break;
        case Expected::kString:
            ASSERT_TRUE(ValueIsString(got)) << what << ": not a string: " << shown;
            // The wanted text is built from a C string and ends at its first zero byte, so strings
            // with embedded zeros need a check outside the tables.
            EXPECT_EQ(ValueToStringLeaf(got)->View(), want.text) << what;
            break;
        case Expected::kBool:
            ASSERT_TRUE(ValueIsBool(got)) << what << ": not a bool: " << shown;
            EXPECT_EQ(got == kTrue, want.integer != 0) << what;
            break;
        case Expected::kSameValue: EXPECT_EQ(got.bits, want.value.bits) << what << ": got " << shown; break;
    }
}

using BinaryOp = twval (*)(twval, twval);
using UnaryOp = twval (*)(twval);

// Operands are boxed while the table is being built, before the first row runs. A row therefore
// cannot depend on something an earlier row changed in a fixture member.
struct BinaryRow {
    const char* what;
    twval a, b;
    Expected want;
};

// Prefixes the row's label with the routine's name, since several routines share the same labels
// and a failure has to tell them apart.
void RunBinaryTable(BinaryOp op, const char* name, const std::vector<BinaryRow>& rows) {
    for (const BinaryRow& row : rows)
        ExpectOutcome([&] { return op(row.a, row.b); }, row.want, std::string(name) + ": " + row.what);
}

struct UnaryRow {
    const char* what;
    twval a;
    Expected want;
};

void RunUnaryTable(UnaryOp op, const char* name, const std::vector<UnaryRow>& rows) {
    for (const UnaryRow& row : rows)
        ExpectOutcome([&] { return op(row.a); }, row.want, std::string(name) + ": " + row.what);
}

using Owned = std::unique_ptr<VXObjectBase>;

// Supplies the operands that need an owner: a resource with its wrapper, a plain object and a
// native leaf. It also swaps the error factory for the length of a test.
class VMInstructionsTest : public testing::Test {
protected:
    void SetUp() override {
        // The thread context outlives the test, so the factory found here has to be put back in
        // TearDown.
        savedFactory_ = CurrentThread().errorFactory;
        CurrentThread().errorFactory = RecordingFactory;
        // A resource converts to this index, so the tables calculate with 4. ArrayAccessTest
        // changes it to 1 after the wrapper exists and expects 1, so the index is read at the time
        // of conversion.
        resource.tableIndex = 4;
        resourceObject.reset(resource.GetWrapper());
        plain.reset(NewBareObject());
    }
    void TearDown() override { CurrentThread().errorFactory = savedFactory_; }

    // The box borrows the pointer; the fixture keeps the object alive until the test is over.
    twval Resource() const { return BoxObject(resourceObject.get()); }
    twval Plain() const { return BoxObject(plain.get()); }
    twval Native() { return BoxLeaf(&blob); }
    // A type that the value tables refuse, used to show which message an operand gets when no
    // earlier class check claims it.
    static twval BigInt() { return BoxBigInt(BigIntValue{}); }

    VmTestResource resource;
    VmTestBlob blob;
    // Declared after the resource so that it is destroyed first: members go in reverse order, and
    // the wrapper must not outlast what it wraps.
    Owned resourceObject, plain;
    ErrorFactory savedFactory_ = nullptr;
};

// ---- operand classes shared by the binary routines ----

struct RoutineClasses {
    // One routine with the messages it raises for the operand classes. The text differs between
    // routines, but the order in which the classes are checked is the same for all nine.
    const char* name;
    BinaryOp op;
    const char* undefinedValue;
    const char* pointerUse;
    // Expected when one operand is a native leaf, even if the other is a plain object.
    const char* nativeUse;
    const char* plainObject;
    Expected resourceWithInt32;  // the resource (index 4) with the int32 2
};

TEST_F(VMInstructionsTest, OperandClassesComeBeforeTheValueTables) {
    // Messages are compared character by character, so this text has to equal the one the routine
    // raises, spelling included.
    const char* kDeprecated =
        " :: Deprecated: Using resources within arithmentic operations is not allowed in the new runtime";
    // The table below keeps c_str() pointers into these strings, so they must live until the loop
    // over the routines has finished.
    const std::string addRes = std::string("DoAdd") + kDeprecated, subRes = std::string("DoSub") + kDeprecated,
                      mulRes = std::string("DoMul") + kDeprecated, divRes = std::string("DoDiv") + kDeprecated;
    // Adding, subtracting and multiplying refuse a resource; the other six read it as its index 4.
    // With the int32 2 that gives 4 / 2 = 2, 4 % 2 = 0, 4 & 2 = 0, and 6 for both 4 | 2 and 4 ^ 2.
    // For a native operand DoIDiv is expected to raise the text that starts with DoDiv.
    const RoutineClasses routines[] = {
        {"DoAdd", DoAdd, "DoAdd :: undefined value", "DoAdd :: illegal pointer use", addRes.c_str(), addRes.c_str(),
         Err(addRes.c_str())},
        {"DoSub", DoSub, "DoSub :: undefined value", "DoSub :: illegal pointer use", subRes.c_str(), subRes.c_str(),
         Err(subRes.c_str())},
        {"DoMul", DoMul, "DoMul :: undefined value", "DoMul :: illegal pointer use", mulRes.c_str(), mulRes.c_str(),
         Err(mulRes.c_str())},
        {"DoDiv", DoDiv, "DoDiv :: undefined value", "DoDiv :: illegal pointer use", divRes.c_str(),
         "DoDiv :: Malformed variable", Dbl(2)},
        {"DoIDiv", DoIDiv, "DoIDiv :: Execution Error", "DoIDiv :: Execution Error", divRes.c_str(),
         "DoIDiv :: Execution Error", Int32(2)},
        {"DoMod", DoMod, "DoMod :: undefined value", "DoMod :: illegal pointer use", "DoMod :: malformed variable",
         "DoMod :: Malformed variable", Int32(0)},
        {"DoAnd", DoAnd, "DoAnd :: undefined value", "DoAnd :: illegal pointer use", "DoAnd :: malformed variable",
         "DoAnd :: Malformed variable", Int32(0)},
        {"DoOr", DoOr, "DoOr :: undefined value", "DoOr :: illegal pointer use", "DoOr :: malformed variable",
         "DoOr :: Malformed variable", Int32(6)},
        {"DoXor", DoXor, "DoXor :: undefined value", "DoXor :: illegal pointer use", "DoXor :: malformed variable",
         "DoXor :: Malformed variable", Int32(6)},
    };
    for (const RoutineClasses& r : routines) {
        // Rows with two special operands fix the order of the checks: unset wins over undefined,
        // undefined and native both win over a plain object. Unset is also the one class that
        // raises a reference error instead of a general one.
        RunBinaryTable(r.op, r.name,
                       {
                           {"unset first", kUnset, D(1), RefErr("could not find variable")},
                           {"unset second", S("1"), kUnset, RefErr("could not find variable")},
                           {"unset before undefined", kUndefined, kUnset, RefErr("could not find variable")},
                           {"undefined and number", kUndefined, D(1), Err(r.undefinedValue)},
                           {"object and undefined", Plain(), kUndefined, Err(r.undefinedValue)},
                           {"undefined twice", kUndefined, kUndefined, Err(r.undefinedValue)},
                           {"pointer and string", kFarPointer, S("1"), Err(r.pointerUse)},
                           {"null and pointer", kNull, kFarPointer, Err(r.pointerUse)},
                           {"native and int32", Native(), I(1), Err(r.nativeUse)},
                           {"object and native", Plain(), Native(), Err(r.nativeUse)},
                           {"plain object and number", Plain(), D(1), Err(r.plainObject)},
                           {"number and plain object", D(1), Plain(), Err(r.plainObject)},
                           {"resource and int32", Resource(), I(2), r.resourceWithInt32},
                       });
    }
}

TEST_F(VMInstructionsTest, ResourcesReadAsTheirIndexInTheConvertingRoutines) {
    // With index 4, 8 / 4 is 2 and 4 / 4 is 1. Null is not stopped by the class checks, so that
    // pair gets the general error of the value table.
    RunBinaryTable(DoDiv, "DoDiv",
                   {
                       {"number by resource", D(8), Resource(), Dbl(2)},
                       {"resource by resource", Resource(), Resource(), Dbl(1)},
                       {"resource and null: value table", Resource(), kNull, Err("DoDiv :: Execution Error")},
                   });
    // The index behaves like an int32 operand: beside an int64 the result is an int64, and 9 / 4
    // truncates to 2.
    RunBinaryTable(DoIDiv, "DoIDiv", {{"int64 by resource", L(9), Resource(), Int64(2)}});
    RunBinaryTable(DoMod, "DoMod", {{"string by resource", S("7"), Resource(), Dbl(3)}});
    // 4 & 6 is 4. The result is an int32, as it is for an int32 on the left and a string on the
    // right.
    RunBinaryTable(DoAnd, "DoAnd", {{"resource and string", Resource(), S("6"), Int32(4)}});
}

// ---- value tables ----

TEST_F(VMInstructionsTest, DoAddValueTable) {
    // A double or bool on either side makes the sum a double, otherwise int64 wins over int32.
    // Strings are not symmetric: a number on the left parses the string on its right, two strings
    // concatenate, and a string on the left of a number is an error. Undefined beside a BigInt
    // gets the general error, unlike undefined beside a plain object.
    RunBinaryTable(
        DoAdd, "DoAdd",
        {
            {"number and number", D(2.5), D(1), Dbl(3.5)},
            {"int32 and number", I(4), D(0.5), Dbl(4.5)},
            {"int64 and bool", L(5), kTrue, Dbl(6)},
            {"bool and bool", kTrue, kTrue, Dbl(2)},
            {"number and string is parsed", D(2), S("1"), Dbl(3)},
            {"number and int32 is a double", D(2), I(3), Dbl(5)},
            {"number and int64", D(1), L(2), Dbl(3)},
            {"bool and string", kTrue, S("2"), Dbl(3)},
            {"bool and int64", kFalse, L(3), Dbl(3)},
            {"string and string concatenates", S("10"), S("4"), Str("104")},
            {"int32 and string", I(3), S("4"), Int32(7)},
            {"int32 and int32", I(3), I(4), Int32(7)},
            {"int32 wraps", I(kInt32Max), I(1), Int32(kInt32Min)},
            {"int32 and int64", I(1), L(2), Int64(3)},
            {"int64 and string", L(2), S("3"), Int64(5)},
            {"int64 and int32", L(2), I(3), Int64(5)},
            {"int64 wraps", L(kInt64Max), L(1), Int64(kInt64Min)},
            {"handle is an int64 of its index", kHandle, I(1), Int64(43)},
            {"string and number", S("1"), D(2), Err("DoAdd :: Execution Error")},
            {"string and int32", S("1"), I(2), Err("DoAdd :: Execution Error")},
            {"string and bool", S("1"), kTrue, Err("DoAdd :: Execution Error")},
            {"null and number", kNull, D(1), Err("DoAdd :: Execution Error")},
            {"number and null", D(1), kNull, Err("DoAdd :: Execution Error")},
            {"undefined and BigInt is no undefined pair", kUndefined, BigInt(), Err("DoAdd :: Execution Error")},
            {"symbol and number", BoxSymbol(InternAtom("spark"), nullptr), D(1), Err("DoAdd :: Execution Error")},
            {"unreadable string", D(1), S("abc"), Err("unable to convert string \"abc\" to number")},
        });
}

TEST_F(VMInstructionsTest, ConcatenationKeepsZeroBytes) {
    // The length is passed explicitly because a C string would end at the zero byte. The letter
    // after \0 matters too: a digit from 0 to 7 there would become part of the escape.
    const twval a = BoxLeaf(VXString::FromBytes("a\0b", 3));
    const twval sum = DoAdd(a, S("c"));
    ASSERT_TRUE(ValueIsString(sum));
    // Four bytes are compared, again with an explicit length, so a sum cut off at the zero byte
    // would fail.
    EXPECT_EQ(ValueToStringLeaf(sum)->View(), std::string("a\0bc", 4));
}

TEST_F(VMInstructionsTest, DoSubValueTable) {
    // Unlike DoAdd, two strings are converted to numbers here, so "10" and "4" give the double 6,
    // and a string may stand on the left of a bool. Integer overflow wraps: the smallest int32
    // minus 1 is the largest.
    RunBinaryTable(DoSub, "DoSub",
                   {
                       {"strings subtract as numbers", S("10"), S("4"), Dbl(6)},
                       {"number and int32", D(5), I(2), Dbl(3)},
                       {"bool and int64", kTrue, L(3), Dbl(-2)},
                       {"string and bool", S("3"), kTrue, Dbl(2)},
                       {"int32 and number", I(5), D(0.5), Dbl(4.5)},
                       {"int64 and bool", L(5), kTrue, Dbl(4)},
                       {"int32 and string", I(5), S("2"), Int32(3)},
                       {"int32 wraps", I(kInt32Min), I(1), Int32(kInt32Max)},
                       {"int32 and int64", I(5), L(2), Int64(3)},
                       {"int64 and string", L(5), S("2"), Int64(3)},
                       {"int64 wraps", L(kInt64Min), I(1), Int64(kInt64Max)},
                       {"null and number", kNull, D(1), Err("DoSub :: Execution Error")},
                       {"number and null", D(1), kNull, Err("DoSub :: Execution Error")},
                       {"BigInt and int32", BigInt(), I(1), Err("DoSub :: Execution Error")},
                   });
}

TEST_F(VMInstructionsTest, DoMulValueTable) {
    // A string on the right means repetition, with the left number truncated to a count: 2.9 gives
    // two copies, zero or less gives the empty string. This holds for digits too, so 2 times "3"
    // is "33" and not 6. A string on the left or a bool as the count is an error. Integer products
    // wrap, as in 65536 * 65536 = 2^32, which leaves 0 in an int32.
    RunBinaryTable(DoMul, "DoMul",
                   {
                       {"number and number", D(2.5), D(2), Dbl(5)},
                       {"int32 and number", I(3), D(0.5), Dbl(1.5)},
                       {"number and int32 is a double", D(2), I(3), Dbl(6)},
                       {"bool and int64", kTrue, L(3), Dbl(3)},
                       {"number times string repeats", D(3), S("ab"), Str("ababab")},
                       {"int32 times string", I(2), S("ab"), Str("abab")},
                       {"int64 times string", L(2), S("xy"), Str("xyxy")},
                       {"count is truncated", D(2.9), S("ab"), Str("abab")},
                       {"zero count", D(0), S("ab"), Str("")},
                       {"negative count", I(-2), S("ab"), Str("")},
                       {"string times number", S("ab"), D(3), Err("DoMulKel :: Execution Error")},
                       {"bool times string", kTrue, S("ab"), Err("DoMulKel :: Execution Error")},
                       {"int32 and int32", I(6), I(7), Int32(42)},
                       {"int32 wraps", I(65536), I(65536), Int32(0)},
                       {"int32 and int64", I(6), L(7), Int64(42)},
                       {"int64 wraps", L(kInt64Max), I(2), Int64(-2)},
                       {"int64 times string", L(2), S("3"), Str("33")},
                       {"null and number", kNull, D(2), Err("DoMulKel :: Execution Error")},
                   });
}

// The first refused size is (2^29 + 1) * 2 = 1073741826 bytes, two more than 1 GiB. The second is
// 2147483647 * 4 = 8589934588, which no longer fits in 32 bits.
TEST_F(VMInstructionsTest, DoMulRefusesRepetitionsBeyondTheLimit) {
    // Sizes are counted in 64 bits: neither product may wrap into a small allocation.
    RunBinaryTable(DoMul, "DoMul",
                   {
                       {"just past 1 GiB", I((1 << 29) + 1), S("ab"), Err("DoMulKel :: string too long")},
                       {"product beyond 32 bits", I(kInt32Max), S("abcd"), Err("DoMulKel :: string too long")},
                   });
    // 3000000 copies of two bytes make 6000000, well under the limit, so the refusal must depend
    // on the size and not merely on a high count.
    const twval big = DoMul(I(3000000), S("ab"));
    ASSERT_TRUE(ValueIsString(big));
    EXPECT_EQ(ValueToStringLeaf(big)->Length(), 6000000u) << "a large repetition below the limit is made";
}

TEST_F(VMInstructionsTest, DoDivValueTable) {
    // The quotient is a double in each successful row, but how it is found depends on the
    // operands. An int64 beside an int32, int64 or bool is divided as an integer, so 7 / 2 is 3
    // and a zero divisor raises. Two int32 values, or an int64 beside a double or string, divide
    // in floating point, where 1 / 0 is infinity. The smallest int64 by -1 has no int64 quotient
    // and is expected to wrap to itself.
    RunBinaryTable(DoDiv, "DoDiv",
                   {
                       {"number and number", D(7), D(2), Dbl(3.5)},
                       {"int32 and int32 is a double", I(7), I(2), Dbl(3.5)},
                       {"strings", S("9"), S("3"), Dbl(3)},
                       {"bool and number", kTrue, D(2), Dbl(0.5)},
                       {"int32 by zero is infinite", I(1), I(0), Dbl(kInf)},
                       {"zero by zero is NaN", D(0), D(0), Dbl(kNaN)},
                       {"int64 and number", L(7), D(2), Dbl(3.5)},
                       {"int64 and string", L(9), S("2"), Dbl(4.5)},
                       {"int64 and int32 truncates", L(7), I(2), Dbl(3)},
                       {"int64 and int64", L(-7), L(2), Dbl(-3)},
                       {"int64 and bool", L(7), kTrue, Dbl(7)},
                       {"int64 by zero", L(7), I(0), Err("DoDiv :: Divide by zero")},
                       {"smallest int64 by -1 wraps", L(kInt64Min), L(-1), Dbl(-9223372036854775808.0)},
                       {"null and number", kNull, D(1), Err("DoDiv :: Execution Error")},
                       {"number and null", D(1), kNull, Err("DoDiv :: Execution Error")},
                   });
}

TEST_F(VMInstructionsTest, DoIDivValueTable) {
    const char* kZero = "DoIDiv :: Divide by zero";
    // Operands are truncated to int64 before the division, so a divisor of 0.5 becomes 0 and
    // raises, and 2.9 divides as 2. A finite double or a bool makes the result a double, two
    // strings an int64, and an int32 with a string an int32. An infinite divisor yields the int32
    // 0 and infinity by NaN the int32 1, whatever the left side is. An infinite dividend truncates
    // to the smallest int64.
    RunBinaryTable(DoIDiv, "DoIDiv",
                   {
                       {"doubles give a double", D(7), D(2), Dbl(3)},
                       {"doubles truncate toward zero", D(-7), D(2), Dbl(-3)},
                       {"by infinity", D(7), D(kInf), Int32(0)},
                       {"infinity by NaN", D(kInf), D(kNaN), Int32(1)},
                       {"divisor truncates to zero", D(7), D(0.5), Err(kZero)},
                       {"huge dividend is the smallest int64", D(1e300), D(1), Dbl(-9223372036854775808.0)},
                       {"infinite dividend by -1 wraps", D(kInf), D(-1), Dbl(-9223372036854775808.0)},
                       {"number and int32", D(7), I(2), Dbl(3)},
                       {"number and string", D(7), S("2"), Dbl(3)},
                       {"bool and bool", kTrue, kTrue, Dbl(1)},
                       {"int32 and bool", I(7), kTrue, Dbl(7)},
                       {"NaN through ArgToInt64 is 0", D(kNaN), I(2), Dbl(0)},
                       {"string and number", S("7"), D(2), Dbl(3)},
                       {"int32 by infinity", I(7), D(kInf), Int32(0)},
                       {"int64 and fractional number", L(7), D(2.9), Dbl(3)},
                       {"int32 by a number below one", I(7), D(0.9), Err(kZero)},
                       {"strings give an int64", S("7"), S("2"), Int64(3)},
                       {"int32 and int64", I(7), L(2), Int64(3)},
                       {"int64 and int64", L(-7), L(2), Int64(-3)},
                       {"int64 by zero", L(7), I(0), Err(kZero)},
                       {"smallest int64 by -1 wraps", L(kInt64Min), L(-1), Int64(kInt64Min)},
                       {"int32 and int32", I(7), I(2), Int32(3)},
                       {"int32 and string", I(-7), S("2"), Int32(-3)},
                       {"int32 by zero", I(7), S("0"), Err(kZero)},
                       {"smallest int32 by -1 wraps", I(kInt32Min), I(-1), Int32(kInt32Min)},
                       {"null and number", kNull, D(1), Err("DoIDiv :: Execution Error")},
                   });
}

TEST_F(VMInstructionsTest, DoModValueTable) {
    const char* kZero = "DoMod :: Modulo by zero";
    // The remainder takes the sign of the dividend: -7 % 3 is -1. A double divisor as small as
    // 0.000001 counts as zero. For the smallest integer by -1 the result must be 0, though C++
    // leaves that remainder undefined because the quotient does not fit. A bool pairs with numbers
    // here but not with a string.
    RunBinaryTable(DoMod, "DoMod",
                   {
                       {"doubles", D(5.5), D(2), Dbl(1.5)},
                       {"sign of the dividend", D(-5.5), D(2), Dbl(-1.5)},
                       {"divisor within epsilon", D(5), D(0.000001), Err(kZero)},
                       {"string and number", S("7"), D(4), Dbl(3)},
                       {"int32 and number", I(7), D(2.5), Dbl(2)},
                       {"bool and int32", kTrue, I(2), Dbl(1)},
                       {"int64 and bool", L(7), kTrue, Dbl(0)},
                       {"infinite dividend is NaN", D(kInf), D(2), Dbl(kNaN)},
                       {"int32 and int32", I(7), I(3), Int32(1)},
                       {"int32 keeps the sign", I(-7), I(3), Int32(-1)},
                       {"int32 by zero", I(7), S("0"), Err(kZero)},
                       {"smallest int32 by -1", I(kInt32Min), I(-1), Int32(0)},
                       {"int32 and int64", I(7), L(4), Int64(3)},
                       {"int64 and string", L(7), S("4"), Int64(3)},
                       {"int64 by zero", L(7), I(0), Err(kZero)},
                       {"smallest int64 by -1", L(kInt64Min), L(-1), Int64(0)},
                       {"bool and string", kTrue, S("2"), Err("DoMod :: Execution Error")},
                       {"null and number", kNull, D(1), Err("DoMod :: Execution Error")},
                   });
}

// Tests the routine on raw doubles, without boxes on the way in. Its zero-divisor message has no
// "DoMod ::" in front, unlike the one in the table above.
TEST_F(VMInstructionsTest, ModuloOfTwoDoubles) {
    struct Row {
        const char* what;
        double a, b;
        Expected want;
    };
    // An integer remainder of 0 has no sign, so -6 % 3 shows whether the dividend's sign is put
    // back. 9007199254740991 is 2^53 - 1, the end of the range in which doubles hold every whole
    // number; 18014398509481988 is 2^54 + 4, itself exact but beyond that range. An infinite
    // divisor leaves the dividend, 5, as it is.
    const Row rows[] = {
        {"5.5 % 2", 5.5, 2, Dbl(1.5)},
        {"-5.5 % 2", -5.5, 2, Dbl(-1.5)},
        {"divisor below epsilon", 5, 0.000001, Err("Modulo by zero")},
        {"negative divisor below epsilon", 5, -0.000001, Err("Modulo by zero")},
        {"NaN divisor is no zero", 5, kNaN, Dbl(kNaN)},
        {"infinite dividend", -kInf, 2, Dbl(kNaN)},
        // Whole numbers take an integer path that must agree with the floating remainder.
        {"-7 % 3", -7, 3, Dbl(-1)},
        {"7 % -3", 7, -3, Dbl(1)},
        {"-6 % 3 is negative zero", -6, 3, Dbl(-0.0)},
        {"6 % -3 is positive zero", 6, -3, Dbl(0.0)},
        {"largest exact whole numbers", 9007199254740991.0, 1000003, Dbl(std::fmod(9007199254740991.0, 1000003))},
        {"beyond 2^53", 18014398509481988.0, 7, Dbl(std::fmod(18014398509481988.0, 7))},
        {"finite divisor of infinity", 5, kInf, Dbl(5)},
    };
    for (const Row& r : rows) ExpectOutcome([&] { return DoModDoubles(r.a, r.b); }, r.want, r.what);
}

TEST_F(VMInstructionsTest, BitwiseValueTable) {
    // Two int32 values stay int32; doubles are truncated and give an int64, so 6.9 & 3 is 6 & 3 =
    // 2. Null and BigInt pass the class checks and fail in the conversion to int64, hence the
    // different message.
    RunBinaryTable(DoAnd, "DoAnd",
                   {
                       {"int32 and int32", I(6), I(3), Int32(2)},
                       {"doubles truncate to int64", D(6.9), D(3), Int64(2)},
                       {"int64 and int32", L(-1), I(255), Int64(255)},
                       {"null", kNull, I(1), Err("I64 argument is null")},
                       {"BigInt", BigInt(), I(1), Err("I64 argument is object")},
                   });
    // An int64 operand that already holds the result is the result itself: no new box.
    const twval four = L(4);
    EXPECT_EQ(DoAnd(four, D(6)).bits, four.bits);
    EXPECT_EQ(DoOr(D(4), four).bits, four.bits);
    // 6 & 4 is 4, but the int64 operand holds 6 and the 4 is a double, so neither operand can
    // serve as the result.
    EXPECT_EQ(UnboxInt64(DoAnd(L(6), D(4))), 4);
    // The left operand decides: an int32 with a string stays int32, while a string with an int32
    // gives an int64.
    RunBinaryTable(DoOr, "DoOr",
                   {
                       {"int32 and string", I(6), S("1"), Int32(7)},
                       {"string and int32 is int64", S("6"), I(1), Int64(7)},
                   });
    // 6 ^ 3 is 5. True reads as 1, so true ^ 1 is 0, and the bool turns the result into an int64.
    RunBinaryTable(DoXor, "DoXor",
                   {
                       {"int32 and int32", I(6), I(3), Int32(5)},
                       {"bool and int32", kTrue, I(1), Int64(0)},
                   });
}

// ---- unary operators ----

TEST_F(VMInstructionsTest, UnaryOperators) {
    // Kept in variables because Same compares bits: the operand and the expected value have to be
    // the very same box.
    const twval text = S("3");
    const twval big = L(5);
    // Negating 0 or false gives -0.0, so the result cannot be calculated as 0 - x. The smallest
    // integers have no positive counterpart and stay as they are. Undefined and unset raise the
    // same general error as an object, not the reference error of the binary routines.
    RunUnaryTable(DoNegate, "DoNegate",
                  {
                      {"double", D(2), Dbl(-2)},
                      {"zero gives minus zero", D(0), Dbl(-0.0)},
                      {"string", S("3"), Dbl(-3)},
                      {"false gives minus zero", kFalse, Dbl(-0.0)},
                      {"int32", I(5), Int32(-5)},
                      {"smallest int32 wraps", I(kInt32Min), Int32(kInt32Min)},
                      {"int64", L(5), Int64(-5)},
                      {"smallest int64 wraps", L(kInt64Min), Int64(kInt64Min)},
                      {"resource", Resource(), Int32(-4)},
                      {"plain object", Plain(), Err("Malformed variable")},
                      {"undefined", kUndefined, Err("Malformed variable")},
                      {"unset", kUnset, Err("Malformed variable")},
                      {"native", Native(), Err("Malformed variable")},
                  });
    // Plus does not parse a string; it hands back the same box, and so it does for an int64. A
    // bool still becomes a double, and a resource its index as an int32.
    RunUnaryTable(DoPlus, "DoPlus",
                  {
                      {"double", D(2), Dbl(2)},
                      {"string stays the same string", text, Same(text)},
                      {"int32", I(5), Int32(5)},
                      {"int64 stays the same value", big, Same(big)},
                      {"bool", kTrue, Dbl(1)},
                      {"resource", Resource(), Int32(4)},
                      {"plain object", Plain(), Err("Malformed variable")},
                      {"null", kNull, Err("Malformed variable")},
                  });
    // Being non-zero is not enough to be true: 0.4 counts as false and 0.6 as true. The text
    // "false" counts as false as well, and null is refused instead of being taken as false.
    RunUnaryTable(DoNot, "DoNot",
                  {
                      {"0.4", D(0.4), Bool(true)},
                      {"0.6", D(0.6), Bool(false)},
                      {"string false", S("false"), Bool(true)},
                      {"undefined", kUndefined, Bool(true)},
                      {"int32", I(1), Bool(false)},
                      {"null", kNull, Err("incorrect type (null) expecting a boolean")},
                  });
    // The result is an int64 even for an int32 operand. The complement of x is -x - 1, so "5"
    // gives -6 and the resource with index 4 gives -5.
    RunUnaryTable(DoBitNot, "DoBitNot",
                  {
                      {"double", D(0), Int64(-1)},
                      {"string", S("5"), Int64(-6)},
                      {"bool", kTrue, Int64(-2)},
                      {"int32", I(0), Int64(-1)},
                      {"resource", Resource(), Int64(-5)},
                      {"plain object", Plain(), Err("Malformed variable")},
                      {"null", kNull, Err("Malformed variable")},
                  });
}

// ---- shifts ----

TEST_F(VMInstructionsTest, Shifts) {
    // Operands are converted to int64 and the count is taken modulo 64: 64 shifts by 0, and -1
    // shifts by 63, which moves a 1 into the sign bit and gives the smallest int64. The reference
    // error tells which side of the operator was unset.
    RunBinaryTable(DoShiftLeft, "<<",
                   {
                       {"int64", L(1), I(3), Int64(8)},
                       {"count modulo 64", I(1), D(64), Int64(1)},
                       {"negative count modulo 64", I(1), I(-1), Int64(kInt64Min)},
                       {"double truncated", D(1.5), I(1), Int64(2)},
                       {"string", S("3"), I(2), Int64(12)},
                       {"into the sign bit", L(kInt64Max), I(1), Int64(-2)},
                       {"unset before", kUnset, I(1), RefErr("could not find variable before '<<'")},
                       {"unset after", I(1), kUnset, RefErr("could not find variable after '<<'")},
                       {"null", kNull, I(1), Err("I64 argument is null")},
                   });
    // Copies of the sign bit come in from the left, so -16 >> 2 is -4 and -1 stays -1 even after
    // 63 places.
    RunBinaryTable(DoShiftRight, ">>",
                   {
                       {"sign copied in", L(-16), I(2), Int64(-4)},
                       {"all the way", I(-1), I(63), Int64(-1)},
                       {"zero count", L(5), I(0), Int64(5)},
                       {"unset before", kUnset, I(1), RefErr("could not find variable before '>>'")},
                       {"unset after", I(1), kUnset, RefErr("could not find variable after '>>'")},
                   });
    // Zeros come in from the left: -1 shifted by 60 keeps four one bits, which is 15. The result
    // is still a signed int64, so a count of 0 returns -16 unchanged and not a large positive
    // number. 66 modulo 64 is 2, so 16 becomes 4.
    RunBinaryTable(DoShiftRightUnsigned, ">>>",
                   {
                       {"zeros shifted in", L(-1), I(60), Int64(15)},
                       {"top bit alone", L(kInt64Min), I(63), Int64(1)},
                       {"zero count keeps a negative value", L(-16), I(0), Int64(-16)},
                       {"non-negative value", L(16), I(2), Int64(4)},
                       {"zero count keeps a non-negative value", I(9), I(0), Int64(9)},
                       {"count modulo 64", I(16), I(66), Int64(4)},
                       {"unset before", kUnset, I(1), RefErr("could not find variable before '>>>'")},
                       {"unset after", I(1), kUnset, RefErr("could not find variable after '>>>'")},
                   });
}

// ---- comparisons ----

TEST_F(VMInstructionsTest, Comparisons) {
    struct Row {
        const char* what;
        twval a, b;
        bool lt, le, gt, ge, eq;
        // Null if the orderings return normally. When set, lt, le, gt and ge are ignored, but eq
        // still applies, because equality is expected to answer false without raising.
        const char* orderingError;  // what every ordering comparison raises instead
    };
    // An operand without an order: comparing it with a number raises, while equality just says no.
    VXArray* array = VXArray::Create(1, kArrayFillZero);
    // Doubles closer than the thread's epsilon count as equal, so 1 and 1.000001 are neither less
    // nor greater, yet 1 and 1.0001 differ. The same tolerance covers an integer beside a double.
    // Two int64 values are compared exactly: 2^53 + 1 and 2^53 would be the same double. Equal
    // infinities need care, since their difference is NaN. Undefined equals itself, null does not.
    const Row rows[] = {
        {"1 and 2", D(1), D(2), true, true, false, false, false, nullptr},
        {"0.1 + 0.2 and 0.3", D(0.1 + 0.2), D(0.3), false, true, false, true, true, nullptr},
        {"1 and 1.000001", D(1), D(1.000001), false, true, false, true, true, nullptr},
        {"1 and 1.0001", D(1), D(1.0001), true, true, false, false, false, nullptr},
        {"NaN and 1", D(kNaN), D(1), false, false, false, false, false, nullptr},
        {"NaN and NaN", D(kNaN), D(kNaN), false, false, false, false, false, nullptr},
        {"infinities", D(kInf), D(kInf), false, true, false, true, true, nullptr},
        {"int32 values", I(1), I(2), true, true, false, false, false, nullptr},
        {"int32 and a close double", I(3), D(3.000001), false, true, false, true, true, nullptr},
        {"int64 and int32", L(5), I(5), false, true, false, true, true, nullptr},
        {"int32 and int64", I(-1), L(0), true, true, false, false, false, nullptr},
        {"int64 and a close double", L(3), D(3.000001), false, true, false, true, true, nullptr},
        {"double and int64", D(2.5), L(3), true, true, false, false, false, nullptr},
        {"int64 and NaN", L(1), D(kNaN), false, false, false, false, false, nullptr},
        {"int64 and infinity", L(5), D(kInf), true, true, false, false, false, nullptr},
        {"int64 values past double precision", L((1ll << 53) + 1), L(1ll << 53), false, false, true, true, false,
         nullptr},
        {"undefined and int64 have no order", kUndefined, L(0), false, false, false, false, false, nullptr},
        {"undefined and a string", kUndefined, S("a"), false, false, false, false, false, nullptr},
        {"strings", S("abc"), S("abd"), true, true, false, false, false, nullptr},
        {"number string and number", S("10"), D(9), false, false, true, true, false, nullptr},
        {"undefined and 0 have no order", kUndefined, D(0), false, false, false, false, false, nullptr},
        {"undefined twice", kUndefined, kUndefined, false, true, false, true, true, nullptr},
        {"null twice", kNull, kNull, false, false, false, false, false, nullptr},
        {"unreadable string and number", S("abc"), D(3), false, false, false, false, false,
         "unable to convert string \"abc\" to float"},
        {"number and unreadable string", D(3), S("abc"), false, false, false, false, false,
         "unable to convert string \"abc\" to float"},
        {"array and number", BoxLeaf(array), D(1), false, false, false, false, false, "illegal array use"},
    };
    using Cmp = bool (*)(twval, twval);
    for (const Row& r : rows) {
        const struct {
            const char* name;
            Cmp cmp;
            bool want;
        } orderings[] = {{"<", DoCmpLt, r.lt}, {"<=", DoCmpLe, r.le}, {">", DoCmpGt, r.gt}, {">=", DoCmpGe, r.ge}};
        for (const auto& o : orderings) {
            // The result is boxed only to fit ExpectOutcome, which takes a function returning a
            // twval; its value does not matter because an error is wanted.
            if (r.orderingError) {
                ExpectOutcome([&] { return BoxBool(o.cmp(r.a, r.b)); }, Err(r.orderingError),
                              std::string(r.what) + " " + o.name);
            } else {
                EXPECT_EQ(o.cmp(r.a, r.b), o.want) << r.what << " " << o.name;
            }
        }
        // Called directly, also for operands that cannot be ordered, so an exception from equality
        // would fail the test.
        EXPECT_EQ(DoCmpEq(r.a, r.b), r.eq) << r.what << " ==";
        // Not-equal must be the exact opposite of equal in each row, including NaN, where it is
        // true.
        EXPECT_EQ(DoCmpNe(r.a, r.b), !r.eq) << r.what << " !=";
    }
}

TEST_F(VMInstructionsTest, ComparisonsUseTheThreadEpsilon) {
    const double saved = CurrentThread().epsilon;
    // With 0.5 as the tolerance, 1 and 1.4 differ by 0.4 and are equal, while 1 and 1.6 differ by
    // 0.6 and keep their order.
    CurrentThread().epsilon = 0.5;
    EXPECT_TRUE(DoCmpEq(D(1), D(1.4)));
    EXPECT_FALSE(DoCmpLt(D(1), D(1.4)));
    EXPECT_TRUE(DoCmpLt(D(1), D(1.6)));
    // The epsilon belongs to the thread and would change later comparisons. The checks above are
    // EXPECTs, so a failed one still reaches this line.
    CurrentThread().epsilon = saved;
}

// ---- property access ----

int gGetCalls = 0;
int gSetCalls = 0;

// Counts, then forwards to the ordinary lookup, so results stay those of a normal object and the
// counter shows just the reads that missed the cache.
twval CountingGet(VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache) {
    gGetCalls++;
    return kOrdinaryObjectOps.get(o, atom, receiver, cache);
}

bool CountingSet(VXObjectBase* o, twval value, uint32_t atom, VXObjectBase* receiver, PropertySlotCache* cache) {
    gSetCalls++;
    return kOrdinaryObjectOps.set(o, value, atom, receiver, cache);
}

// Ordinary objects whose Get and Set count their calls, so a cache hit shows as no call.
const ObjectOps* CountingOps() {
    // Starts as a copy of the ordinary operations so that the entries not replaced keep working.
    // Static storage keeps the returned pointer valid and gives the counting objects one common
    // table.
    static const ObjectOps ops = [] {
        ObjectOps o = kOrdinaryObjectOps;
        o.get = CountingGet;
        o.set = CountingSet;
        return o;
    }();
    return &ops;
}

// Serves as a getter in the property tests and as a native function body in the closure test; it
// ignores its arguments, so 7 proves that it was called.
twval ReturnSeven(twval, twval, int32_t, twval*) { return BoxDouble(7); }

int gSetterCalls = 0;
// Ignores the assigned value; the counter is the evidence that the setter ran instead of the slot
// being overwritten.
twval CountSetter(twval, twval, int32_t, twval*) {
    gSetterCalls++;
    return kUndefined;
}

// Tests of the slot cache, which remembers a shape and a slot so that another object of the same
// shape can be read or written without the generic Get or Set.
class PropertyCacheTest : public VMInstructionsTest {
protected:
    void SetUp() override {
        // The base fixture installs the error factory that the reference-error tests here depend
        // on.
        VMInstructionsTest::SetUp();
        gGetCalls = gSetCalls = gSetterCalls = 0;
        x = InternAtom("x");
        y = InternAtom("y");
    }

    // An object with x then y, counting its Get and Set calls.
    VXObjectBase* MakePoint(double xv, double yv) {
        VXObjectBase* o = VXObjectBase::Create(CountingOps());
        // Filling the object does not count as a Set: two points are made before the first
        // DoSetProp, and the counter is still expected to be 1 after it. The order, x then y, puts
        // x in slot 0 and y in slot 1.
        o->SetPropertyByAtom(x, D(xv));
        o->SetPropertyByAtom(y, D(yv));
        return o;
    }

    uint32_t x = 0, y = 0;
};

TEST_F(PropertyCacheTest, GetFillsTheCacheAndASecondObjectOfTheShapeHitsIt) {
    VXObjectBase* first = MakePoint(1, 2);
    VXObjectBase* second = MakePoint(10, 20);
    // The second read can hit the cache only if both objects share a shape, so without this the
    // rest of the test would prove nothing.
    ASSERT_EQ(first->shape, second->shape);

    PropertySlotCache cache;
    EXPECT_EQ(DoGetProp(BoxObject(first), y, &cache), D(2));
    EXPECT_EQ(gGetCalls, 1);
    EXPECT_EQ(cache.shape, first->shape);
    EXPECT_EQ(cache.slot, 1);

    EXPECT_EQ(DoGetProp(BoxObject(second), y, &cache), D(20));
    EXPECT_EQ(gGetCalls, 1) << "the second read should come from the cache";

    // Another order is another shape: a miss, which refills the cache.
    VXObjectBase* swapped = VXObjectBase::Create(CountingOps());
    swapped->SetPropertyByAtom(y, D(5));
    swapped->SetPropertyByAtom(x, D(6));
    EXPECT_EQ(DoGetProp(BoxObject(swapped), y, &cache), D(5));
    EXPECT_EQ(gGetCalls, 2);
    EXPECT_EQ(cache.shape, swapped->shape);
    EXPECT_EQ(cache.slot, 0);
}

TEST_F(PropertyCacheTest, SetFillsTheCacheAndASecondObjectOfTheShapeHitsIt) {
    VXObjectBase* first = MakePoint(1, 2);
    VXObjectBase* second = MakePoint(10, 20);

    PropertySlotCache cache;
    // The generic Set runs once and leaves the receiver's shape and slot 0 in the cache.
    DoSetProp(D(3), BoxObject(first), x, &cache);
    EXPECT_EQ(gSetCalls, 1);
    EXPECT_EQ(first->GetPropertyByAtom(x), D(3));
    EXPECT_EQ(cache.shape, first->shape);
    EXPECT_EQ(cache.slot, 0);

    // Uses the cache that DoSetProp filled, and the read by DoGetDeclared below uses it as well:
    // plain and declared access share one cache format for reads and writes.
    DoSetDeclared(D(30), BoxObject(second), x, &cache);
    EXPECT_EQ(gSetCalls, 1) << "the second write should go through the cache";
    EXPECT_EQ(second->GetPropertyByAtom(x), D(30));
    EXPECT_EQ(DoGetDeclared(BoxObject(second), x, &cache), D(30));
    // GetPropertyByAtom bypasses the counting Get, and DoGetDeclared was served by the cache, so
    // nothing has been counted.
    EXPECT_EQ(gGetCalls, 0);
}

TEST_F(PropertyCacheTest, AccessorsNeverFillTheCache) {
    const uint32_t z = InternAtom("z");
    VXObjectBase* o = VXObjectBase::Create(CountingOps());
    // The slot holds the accessor and not the number 7, so a cached slot read would skip the
    // getter. That is why the cache must stay empty for this property.
    o->PutOwnProperty(z, NewAccessorValue(ReturnSeven, CountSetter, "z", false), kAttrDefault);

    PropertySlotCache cache;
    EXPECT_EQ(DoGetProp(BoxObject(o), z, &cache), D(7));
    EXPECT_EQ(cache.shape, nullptr);
    DoSetProp(D(1), BoxObject(o), z, &cache);
    EXPECT_EQ(gSetterCalls, 1);
    EXPECT_EQ(cache.shape, nullptr);

    // An inherited getter is not remembered either.
    VXObjectBase* child = VXObjectBase::Create(CountingOps());
    child->SetPrototypeRaw(BoxObject(o));
    EXPECT_EQ(DoGetProp(BoxObject(child), z, &cache), D(7));
    EXPECT_EQ(DoGetProp(BoxObject(child), z, &cache), D(7));
    // One call for the read on o and one for each of the two reads on child; the walk from child
    // up to o adds none.
    EXPECT_EQ(gGetCalls, 3);
}

// Reads of a property one or two prototypes up come from the cache until the receiver, a
// prototype on the way or the chain itself changes.
TEST_F(PropertyCacheTest, InheritedReadsHitUntilTheChainChanges) {
    const uint32_t m = InternAtom("m");
    VXObjectBase* base = VXObjectBase::Create();
    base->SetPropertyByAtom(m, D(1));
    VXObjectBase* middle = VXObjectBase::Create();
    middle->SetPrototypeRaw(BoxObject(base));
    // Only the receivers count their reads. The prototypes are ordinary objects, so the counter
    // shows one call per missed read however long the chain is.
    auto instance = [&](VXObjectBase* p) {
        VXObjectBase* o = MakePoint(1, 2);
        o->SetPrototypeRaw(BoxObject(p));
        return o;
    };
    VXObjectBase* a = instance(middle);
    VXObjectBase* b = instance(middle);

    // Two levels up: a miss fills the cache, another instance of the shape hits it.
    PropertySlotCache cache;
    EXPECT_EQ(DoGetProp(BoxObject(a), m, &cache), D(1));
    EXPECT_EQ(gGetCalls, 1);
    EXPECT_EQ(DoGetProp(BoxObject(b), m, &cache), D(1));
    EXPECT_EQ(gGetCalls, 1);
    base->SetPropertyByAtom(m, D(2));  // a new value in the same slot is read through the cache
    EXPECT_EQ(DoGetProp(BoxObject(b), m, &cache), D(2));
    EXPECT_EQ(gGetCalls, 1);

    // One alteration of the chain. The function is run just before its read, not when the table is
    // built, because each case starts from the state left by the one before.
    struct Change {
        const char* what;
        std::function<VXObjectBase*()> apply;  // returns the receiver to read next
        twval expected;
    };
    // The order is part of the test. After the first case a finds 3 on middle instead of 2 on
    // base. The second builds another chain with the same steps and expects 4. The last removes m
    // from middle, so a falls back to the 2 that base received earlier.
    const Change changes[] = {
        {"a prototype on the way shadows the property",
         [&] {
             middle->SetPropertyByAtom(m, D(3));
             return a;
         },
         D(3)},
        {"the receiver's prototype is replaced by one of the same shape",
         [&] {
             VXObjectBase* other = VXObjectBase::Create();
             other->SetPrototypeRaw(BoxObject(base));
             VXObjectBase* c = instance(other);
             other->SetPropertyByAtom(m, D(4));
             return c;
         },
         D(4)},
        {"the receiver gets the property itself",
         [&] {
             b->SetPropertyByAtom(m, D(5));
             return b;
         },
         D(5)},
        {"the holder loses the property",
         [&] {
             middle->DeleteOwnPropertyByAtom(m);
             return a;
         },
         D(2)},
    };
    for (const Change& c : changes) {
        VXObjectBase* receiver = c.apply();
        const int before = gGetCalls;
        EXPECT_EQ(DoGetProp(BoxObject(receiver), m, &cache), c.expected) << c.what;
        // One more Get shows that the remembered slot was not used; the value alone might be right
        // by chance.
        EXPECT_EQ(gGetCalls, before + 1) << c.what << ": the cache must miss";
    }

    // Three levels up is read the slow way every time.
    VXObjectBase* deep = instance(VXObjectBase::Create());
    ValueToObjectOrNull(deep->prototype)->SetPrototypeRaw(BoxObject(middle));
    PropertySlotCache deepCache;
    EXPECT_EQ(DoGetProp(BoxObject(deep), m, &deepCache), D(2));
    // An empty holder shows that the slow read left nothing about a prototype in the cache.
    EXPECT_EQ(deepCache.protoHolder, nullptr);
}

TEST_F(PropertyCacheTest, DeclaredAccess) {
    VXObjectBase* o = MakePoint(1, 2);
    const uint32_t empty = InternAtom("empty");
    // Exists but holds undefined. A declared read has to go by the presence of the property, since
    // its value looks just like that of a missing one.
    o->SetPropertyByAtom(empty, kUndefined);
    const uint32_t missing = InternAtom("missing");
    const std::string longName(200, 'n');
    const uint32_t longAtom = InternAtom(longName.c_str());

    PropertySlotCache cache;
    ExpectOutcome([&] { return DoGetDeclared(BoxObject(o), missing, &cache); }, RefErr("missing is not defined"),
                  "get of a missing declaration");
    // With the terminating zero, 128 bytes leave room for 127 characters. The 200-letter name
    // fills them all, so " is not defined" is cut off.
    const std::string cut = longName.substr(0, 127);
    ExpectOutcome([&] { return DoGetDeclared(BoxObject(o), longAtom, &cache); }, RefErr(cut.c_str()),
                  "the message fits 128 bytes");
    // A null cache is accepted too; the access then works without remembering anything.
    ExpectOutcome([&] { return DoGetDeclared(BoxObject(o), empty, nullptr); }, Same(kUndefined),
                  "an existing property holding undefined");
    ExpectOutcome([&] { return DoGetProp(BoxObject(o), missing, nullptr); }, Same(kUndefined),
                  "a missing property read by GetProp");

    ExpectOutcome(
        [&] {
            // Expected to throw. The return after it is there because the lambda must yield a
            // twval.
            DoSetDeclared(D(1), BoxObject(o), missing, &cache);
            return kUndefined;
        },
        RefErr("can't access lexical declaration 'missing' before initialization"), "set of a missing declaration");
    // The refused write must not have created the property, or the next declared write would
    // succeed.
    EXPECT_FALSE(o->HasOwnPropertyByAtom(missing));

    // A plain write has no such demand and creates the missing property.
    DoSetProp(D(1), BoxObject(o), missing, nullptr);
    EXPECT_EQ(o->GetPropertyByAtom(missing), D(1));
}

// The message names whether the operand was undefined or unset, and both raise a reference error,
// for reads and writes alike.
TEST_F(PropertyCacheTest, NonObjectOperands) {
    PropertySlotCache cache;
    ExpectOutcome([&] { return DoGetProp(kUndefined, x, &cache); }, RefErr("cannot access property of undefined"),
                  "get from undefined");
    ExpectOutcome(
        [&] {
            DoSetProp(D(1), kUnset, x, &cache);
            return kUndefined;
        },
        RefErr("cannot access property of unset"), "set on unset");
}

// ---- arrays ----

TEST_F(VMInstructionsTest, GetArrayPropAndToArray) {
    const uint32_t list = InternAtom("list");
    VXObjectBase* o = NewBareObject();

    const twval made = DoGetArrayProp(BoxObject(o), list);
    // The result is dereferenced next, so a value that is no array has to stop the test here.
    ASSERT_NE(ValueAs<VXArray>(made), nullptr);
    EXPECT_EQ(ValueAs<VXArray>(made)->Length(), 0u);
    EXPECT_EQ(o->GetPropertyByAtom(list), made) << "the new array is stored as the property";
    EXPECT_EQ(DoGetArrayProp(BoxObject(o), list), made) << "an existing array is returned as it is";

    // A number in the property is no array, so it is replaced by a new one and the 3 is lost.
    o->SetPropertyByAtom(list, D(3));
    const twval replaced = DoGetArrayProp(BoxObject(o), list);
    EXPECT_NE(ValueAs<VXArray>(replaced), nullptr);
    EXPECT_EQ(o->GetPropertyByAtom(list), replaced);

    const twval accessor = NewAccessorValue(ReturnSeven, nullptr, "list", true);
    o->SetPropertyByAtom(list, accessor);
    // A lone accessor would not know its object once taken out of the property, so it comes back
    // paired with its owner.
    auto* bound = ValueAs<VXBoundIndexedAccessor>(DoGetArrayProp(BoxObject(o), list));
    ASSERT_NE(bound, nullptr) << "an indexed accessor comes back bound to its object";
    EXPECT_EQ(bound->owner, BoxObject(o));
    // The bound object stores the accessor as a leaf pointer, so it is boxed again for the
    // comparison with the original value.
    EXPECT_EQ(BoxLeaf(bound->accessor), accessor);
    EXPECT_EQ(o->GetPropertyByAtom(list), accessor) << "the property keeps the accessor";
    VXObjectBase* global = CurrentThread().globalObject;
    global->SetPropertyByAtom(list, accessor);
    EXPECT_EQ(DoGetArrayProp(BoxObject(global), list), accessor) << "read from the global object, it is as it is";
    // The global object outlives this test, so the property has to be removed again.
    global->OpDelete(list);

    const twval bare = BoxLeaf(VXArray::Create(2));
    const twval wrapped = BoxObject(ValueAs<VXArray>(bare)->GetWrapper());
    // A bare array and an array wrapper both come back unchanged; the wrapper is not unwrapped.
    EXPECT_EQ(DoToArray(bare), bare);
    EXPECT_EQ(DoToArray(wrapped), wrapped);
    // Other values give a new empty array. The old value does not become its first element, as the
    // length of 0 shows.
    for (twval other : {D(1), accessor, Plain()}) {
        const twval fresh = DoToArray(other);
        ASSERT_NE(ValueAs<VXArray>(fresh), nullptr);
        EXPECT_EQ(ValueAs<VXArray>(fresh)->Length(), 0u);
    }
}

// Works on the two-element array 10, 20, so a read shows by its value which index was used.
class ArrayAccessTest : public VMInstructionsTest {
protected:
    void SetUp() override {
        VMInstructionsTest::SetUp();
        array = NewArrayFromDoubles({10, 20}, kArrayFillZero);
        // Moves the resource from index 4, which would be past the end, to index 1, so that it
        // selects the 20.
        resource.tableIndex = 1;
    }

    // The owner, passed first, matters for accessors, and the value argument for writes; a read of
    // a real array needs neither.
    twval Get(twval index) { return DoArrayAccess(Plain(), BoxLeaf(array), index, kUndefined, ArrayAccess::kGet); }

    VXArray* array = nullptr;
};

TEST_F(ArrayAccessTest, Reads) {
    const twval wrapper = BoxObject(array->GetWrapper());
    struct Row {
        const char* what;
        twval index;
        Expected want;
    };
    // The array holds two elements, so 2 is the first index past the end. Double indexes are
    // truncated, which makes 1.9 read element 1, and NaN counts as 0. A negative double and a
    // negative int32 raise different messages because they take different paths.
    const Row rows[] = {
        {"number index", D(1), Dbl(20)},
        {"number index truncated", D(1.9), Dbl(20)},
        {"NaN index reads element 0", D(kNaN), Dbl(10)},
        {"past the end", D(3), Err("index out of range")},
        {"negative number", D(-1), Err("index out of range")},
        {"huge number", D(1e300), Err("index out of range")},
        {"int32 index", I(1), Dbl(20)},
        {"string index", S("1"), Dbl(20)},
        {"resource index", Resource(), Dbl(20)},
        {"int32 past the end", I(2), Err("index out of range")},
        {"negative int32", I(-1), Err("array index out of range")},
        {"pointer index", kFarPointer, Err("illegal pointer use as array index")},
        {"null index", kNull, Err("I64 argument is null")},
    };
    for (const Row& r : rows) {
        // Each index is tried on the bare array and on its wrapper object, and both must give the
        // same element or the same error.
        ExpectOutcome([&] { return Get(r.index); }, r.want, std::string("bare array, ") + r.what);
        ExpectOutcome([&] { return DoArrayAccess(Plain(), wrapper, r.index, kUndefined, ArrayAccess::kGet); }, r.want,
                      std::string("wrapper, ") + r.what);
    }

    // Deleting leaves a hole, and reading a hole raises like an index past the end instead of
    // giving the fill value 0.
    array->DeleteElement(0);
    ExpectOutcome([&] { return Get(D(0)); }, Err("index out of range"), "a hole");
    ExpectOutcome([&] { return Get(I(0)); }, Err("index out of range"), "a hole, slow path");
}

TEST_F(ArrayAccessTest, WritesGrowTheArray) {
    // Writing index 3 into an array of length 2 grows it to 4, and the skipped element 2 gets the
    // fill value.
    DoArrayAccess(Plain(), BoxLeaf(array), D(3), D(40), ArrayAccess::kSet);
    ASSERT_EQ(array->Length(), 4u);
    EXPECT_EQ(array->Get(2), D(0)) << "Kel arrays fill with 0";
    EXPECT_EQ(array->Get(3), D(40));

    // A negative double index is ignored in silence, whereas the int32 -2 further down raises.
    DoArrayAccess(Plain(), BoxLeaf(array), D(-1), D(1), ArrayAccess::kSet);
    EXPECT_EQ(array->Length(), 4u) << "a negative index stores nothing";

    DoArrayAccess(Plain(), BoxLeaf(array), S("0"), D(5), ArrayAccess::kSet);
    EXPECT_EQ(array->Get(0), D(5));
    ExpectOutcome([&] { return DoArrayAccess(Plain(), BoxLeaf(array), I(-2), D(5), ArrayAccess::kSet); },
                  Err("array index out of range"), "negative index on the slow path");
}

TEST_F(ArrayAccessTest, GetForWriteMakesMissingInnerArrays) {
    // This mode serves writes through nested arrays: the outer element must be an array before the
    // inner write can happen. Index 3 does not exist yet, so the array grows to 4 and a new inner
    // array is stored and returned.
    const twval made = DoArrayAccess(Plain(), BoxLeaf(array), D(3), kUndefined, ArrayAccess::kGetForWrite);
    ASSERT_NE(ValueAs<VXArray>(made), nullptr);
    EXPECT_EQ(array->Length(), 4u);
    EXPECT_EQ(array->Get(3), made);

    // The same element is reached through an int32 index this time, and the array made before must
    // come back, or earlier inner writes would be lost.
    EXPECT_EQ(DoArrayAccess(Plain(), BoxLeaf(array), I(3), kUndefined, ArrayAccess::kGetForWrite), made)
        << "an inner array is returned, not replaced";

    // Element 0 held the number 10, which is discarded to make room for the inner array.
    const twval replaced = DoArrayAccess(Plain(), BoxLeaf(array), D(0), kUndefined, ArrayAccess::kGetForWrite);
    ASSERT_NE(ValueAs<VXArray>(replaced), nullptr);
    EXPECT_EQ(array->Get(0), replaced) << "a number element gives way to a new array";
}

TEST_F(ArrayAccessTest, OperandsThatAreNoArray) {
    // The last entry has the object tag with a zero payload, so the code must test the pointer as
    // well as the tag before using it.
    const struct {
        const char* what;
        twval value;
    } operands[] = {
        {"number", D(1)},
        {"plain object", Plain()},
        {"string", S("abc")},
        {"undefined", kUndefined},
        {"object value without a pointer", twval{kTagObject << 48}},
    };
    for (const auto& o : operands) {
        // Writing and get-for-write must raise a type error too; neither may turn the operand
        // itself into an array.
        for (ArrayAccess mode : {ArrayAccess::kGet, ArrayAccess::kSet, ArrayAccess::kGetForWrite})
            ExpectOutcome([&] { return DoArrayAccess(Plain(), o.value, D(0), D(1), mode); },
                          TypeErr("unable to dereference array"), std::string("not an array: ") + o.what);
    }
}

// An indexed accessor records what it is called with.
struct AccessorCall {
    twval self;
    // The tests preset this to -1, a count no call can have, so that value still being there means
    // the function was not called.
    int32_t argc;
    // Two places suffice: a getter receives the index, a setter the index and then the value.
    twval args[2];
};
AccessorCall gGetterCall, gSetterCall;
// Lets a test decide whether the getter returns an array or something else, which is what
// get-for-write depends on.
twval gGetterResult = kUndefined;

twval RecordGetter(twval self, twval, int32_t argc, twval* argv) {
    // Arguments are read only as far as argc goes; places without an argument are marked unset.
    gGetterCall = {self, argc, {argc > 0 ? argv[0] : kUnset, kUnset}};
    return gGetterResult;
}

twval RecordSetter(twval self, twval, int32_t argc, twval* argv) {
    gSetterCall = {self, argc, {argc > 0 ? argv[0] : kUnset, argc > 1 ? argv[1] : kUnset}};
    return kUndefined;
}

TEST_F(ArrayAccessTest, IndexedAccessors) {
    gGetterCall = gSetterCall = {kUnset, -1, {kUnset, kUnset}};
    gGetterResult = D(99);
    const twval accessor = NewAccessorValue(RecordGetter, RecordSetter, "items", true);
    VXObjectBase* holder = NewBareObject();
    // Gives the object the accessor as its native leaf, so the loop below can reach the same
    // accessor directly and through an object.
    holder->SetNativeLeaf(ValueToLeafOrNull(accessor));
    const twval owner = Plain();

    for (twval target : {accessor, BoxObject(holder)}) {
        EXPECT_EQ(DoArrayAccess(owner, target, D(2), kUndefined, ArrayAccess::kGet), D(99));
        // The accessor function sees the owner as its receiver, not the holder that the accessor
        // was found in.
        EXPECT_EQ(gGetterCall.self, owner);
        EXPECT_EQ(gGetterCall.argc, 1);
        EXPECT_EQ(gGetterCall.args[0], D(2));

        DoArrayAccess(owner, target, Resource(), D(5), ArrayAccess::kSet);
        EXPECT_EQ(gSetterCall.argc, 2);
        // A resource index is converted before the call, so the setter gets the int32 1, while the
        // double index above arrives as it was.
        EXPECT_EQ(gSetterCall.args[0], I(1)) << "the index after the resource conversion";
        EXPECT_EQ(gSetterCall.args[1], D(5));
    }

    // Get-for-write: a non-array result is replaced through the setter.
    gSetterCall = {kUnset, -1, {kUnset, kUnset}};
    // The getter returns 99, which is no array, so a new array is made, passed to the setter under
    // index 4 and returned.
    const twval made = DoArrayAccess(owner, accessor, I(4), kUndefined, ArrayAccess::kGetForWrite);
    ASSERT_NE(ValueAs<VXArray>(made), nullptr);
    EXPECT_EQ(gSetterCall.args[0], I(4));
    EXPECT_EQ(gSetterCall.args[1], made);

    gSetterCall = {kUnset, -1, {kUnset, kUnset}};
    // From here the getter answers with that array, so nothing has to be made or stored.
    gGetterResult = made;
    EXPECT_EQ(DoArrayAccess(owner, accessor, I(4), kUndefined, ArrayAccess::kGetForWrite), made);
    EXPECT_EQ(gSetterCall.argc, -1) << "an array result is kept";

    const twval writeOnly = NewAccessorValue(nullptr, RecordSetter, "items", true);
    // Without a getter the read gives undefined, and without a setter the write below is dropped;
    // neither raises an error.
    EXPECT_EQ(DoArrayAccess(owner, writeOnly, I(0), kUndefined, ArrayAccess::kGet), kUndefined);
    const twval readOnly = NewAccessorValue(RecordGetter, nullptr, "items", true);
    EXPECT_NO_THROW(DoArrayAccess(owner, readOnly, I(0), D(1), ArrayAccess::kSet));

    ExpectOutcome([&] { return DoArrayAccess(kUndefined, accessor, I(0), kUndefined, ArrayAccess::kGet); },
                  RefErr("cannot access property of undefined"), "the owner becomes the receiver object");
}

// ---- closures ----

TEST_F(VMInstructionsTest, Closures) {
    CScriptRef* f = NewNativeFunction(ReturnSeven, 0, false, "inner");
    CScriptRef* callee = NewNativeFunction(ReturnSeven, 0, false, "outer");
    VXObjectBase* env = NewBareObject();

    // Copies the function f and attaches the environment to the copy, so one function can serve
    // several closures with different environments.
    const twval closure = DoMakeClosure(BoxObject(callee), BoxObject(f), BoxObject(env));
    CScriptRef* copy = ValueToFunction(closure);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, f);
    // The copy still runs the code of the original, which returns 7.
    EXPECT_EQ(InvokeFunction(kUndefined, closure, 0, nullptr), D(7));
    const PropertyDescriptor own = copy->GetOwnPropertyRecord(gAtomClosure);
    EXPECT_FALSE(own.absent);
    EXPECT_EQ(own.value, BoxObject(env));
    // No attribute is set on the stored environment, unlike a property made with kAttrDefault.
    EXPECT_EQ(own.attributes, 0);
    EXPECT_FALSE(f->HasOwnPropertyByAtom(gAtomClosure)) << "the original stays as it was";

    EXPECT_EQ(DoLoadClosure(closure), BoxObject(env));
    // A function that was not made into a closure has no environment; loading it gives unset and
    // not an error.
    EXPECT_EQ(DoLoadClosure(BoxObject(f)), kUnset);

    // Each case replaces one operand by a wrong one and leaves the others right, so the message
    // can be traced to that operand.
    const struct {
        const char* what;
        std::function<twval()> run;
        const char* error;
    } errors[] = {
        {"environment not an object", [&] { return DoMakeClosure(BoxObject(callee), BoxObject(f), D(1)); },
         "expected object"},
        {"function not a function", [&] { return DoMakeClosure(BoxObject(callee), Plain(), BoxObject(env)); },
         "expected function"},
        {"callee not a function", [&] { return DoMakeClosure(D(1), BoxObject(f), BoxObject(env)); },
         "expected function"},
        {"load from a number", [&] { return DoLoadClosure(D(1)); }, "expected object"},
    };
    for (const auto& e : errors) ExpectOutcome(e.run, Err(e.error), e.what);
}

}  // namespace
