/*
 * Checks the converters that turn script values into C++ numbers, booleans, strings, objects and
 * resource indexes, along with the text parsers, comparison and hashing built around them. Most
 * cases use a fixture that makes one record of each kind, wraps it in an object, and installs an
 * id lookup and an error factory for the length of the test. A raised error passes through that
 * factory, which notes its kind in gLastErrorKind and throws the bare message, and RaisedText
 * catches it for comparison. The parser cases need no records and run without the fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "Thrown.h"
#include "base/Crc32.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// A 0x7ffe word that is none of the five specials.
constexpr twval kOddSpecial{0x7ffe000000000007ull};
// A handle whose payload is no pointer: reading it as a leaf would crash.
constexpr twval kHandle = BoxHandle(42, 0xab);
// A raw pointer that is never dereferenced.
constexpr twval kFarPointer{(kTagPtr << 48) | 0x123456789abcull};

// ---- test records: resources keep their index, engine objects their id ----

class TestResource : public TaggedInherit<TestResource, TWResource> {
public:
    static constexpr const char* kTypeName = "TestResource";
    // The record adds no fields that refer to other collected objects, so there is nothing to
    // visit.
    void TraceChildren() override {}
};

// Sprite and Sound are siblings under one base, so a test can offer a real resource of the wrong
// kind.
class Sprite : public TaggedInherit<Sprite, TestResource> {
public:
    static constexpr const char* kTypeName = "TestSprite";
};

class Sound : public TaggedInherit<Sound, TestResource> {
public:
    static constexpr const char* kTypeName = "TestSound";
};

class Bus : public TaggedInherit<Bus, TWInstance> {
public:
    static constexpr const char* kTypeName = "TestBus";
    void TraceChildren() override {}
    // This is the number the converters give for an instance, so a test changes the result by
    // setting id.
    int32_t ScriptId() const override { return id; }
    // Starts at -1, which the converters hand on as it is for an instance that has no id.
    int32_t id = -1;
};

// Script-visible native data that is no engine object.
class Blob : public TaggedInherit<Blob, OwnedData> {
public:
    static constexpr const char* kTypeName = "TestBlob";
    void TraceChildren() override {}
};

// Holds plain pointers to objects the fixture owns. TearDown empties it before the fixture's
// members are destroyed, so no entry outlives its object.
std::map<int32_t, VXObjectBase*> gIdTable;

// Uses find, since indexing the map would add an empty entry for each unknown id. Null tells the
// converter that the id names nothing.
VXObjectBase* TestIdLookup(int32_t id) {
    auto found = gIdTable.find(id);
    return found == gIdTable.end() ? nullptr : found->second;
}

// The kind of the last error made since SetUp, or -1 if there was none.
int32_t gLastErrorKind = -1;
// Returns the message itself as the error value, so the thrown value carries exactly the text the
// converter wrote.
twval RecordingFactory(int32_t kind, const char* message) {
    gLastErrorKind = kind;
    return BoxCString(message);
}

// Five billion does not fit in 32 bits, which makes wrapping visible: 5000000000 - 4294967296 =
// 705032704, the result the unsigned converter must give.
twval ReturnFiveBillion(twval, twval, int32_t, twval*) { return BoxDouble(5e9); }

// The text of the script error that `f` raises.
template <class F>
std::string RaisedText(F&& f) {
    // Only script exceptions are caught; an exception of another type leaves the function and
    // fails the test as an unexpected one.
    try {
        f();
    } catch (const ScriptException& e) {
        return tw::test::ThrownText(e.value);
    }
    // A text that matches no expected message, so a call that wrongly succeeds shows up as a
    // mismatch.
    return "(nothing raised)";
}

using Owned = std::unique_ptr<VXObjectBase>;

// Records of every kind the converters tell apart, with the lookups installed.
class ConvertersTest : public testing::Test {
protected:
    // Runs before each fixture test. The lookups are global and the factory belongs to the thread,
    // so both would leak into later tests if TearDown did not undo them.
    void SetUp() override {
        gConverterLookups = {TestIdLookup};
        gLastErrorKind = -1;
        savedFactory_ = CurrentThread().errorFactory;
        CurrentThread().errorFactory = RecordingFactory;

        // The records get different numbers, 4, 9 and 100001, so a result shows which record it
        // was read from.
        sprite.tableIndex = 4;
        sound.tableIndex = 9;
        bus.id = 100001;
        spriteObject.reset(sprite.GetWrapper());
        // Sound takes the untraced wrapper and Sprite the traced one, so the lookups are tried
        // with both forms.
        soundObject.reset(sound.GetWrapperUntraced());
        busObject.reset(bus.GetWrapper());
        blobObject.reset(blob.GetWrapper());
        // A bare object has neither a prototype nor properties, so conversions find no valueOf or
        // toString on it.
        plain.reset(NewBareObject());
        valueOf.reset(NewNativeFunction(ReturnFiveBillion, 0, false, "valueOf"));
        numeric.reset(NewBareObject());
        // Like plain except for this one method, so a result that differs between the two comes
        // from calling valueOf.
        numeric->SetObjectPropertyByName("valueOf", valueOf.get());
        arrayObject.reset(array.GetWrapper());
        // Id 7 leads to a plain object, which shows that an id lookup may return something that is
        // no instance.
        gIdTable = {{100001, busObject.get()}, {7, plain.get()}};
    }
    // Runs while the fixture's objects still exist. The factory is put back to the saved one
    // rather than to null, as other tests on this thread may depend on it.
    void TearDown() override {
        gConverterLookups = {};
        gIdTable.clear();
        CurrentThread().errorFactory = savedFactory_;
    }

    // Boxes the pointer without giving up ownership, so the value is good only as long as the
    // fixture member.
    twval Object(const Owned& o) const { return BoxObject(o.get()); }

    Sprite sprite;
    Sound sound;
    Bus bus;
    Blob blob;
    VXArray array{2, kArrayFillZero};
    // Declared after the records so that the wrappers are destroyed before the records they wrap,
    // since members go in reverse order.
    Owned spriteObject, soundObject, busObject, blobObject, plain, valueOf, numeric, arrayObject;
    ErrorFactory savedFactory_ = nullptr;
};

// Fills a single limb, which is enough for the small values used here.
twval BigIntValueOf(int32_t n) {
    BigIntValue b;
    b.limbs = {n};
    return BoxBigInt(b);
}

// ---- ArgToReal ----

TEST_F(ConvertersTest, ArgToRealConverts) {
    struct Case {
        const char* what;
        twval value;
        double expected;
    };
    // Strings are read as far as they make sense, so "12abc" gives 12 where the script conversion
    // would give NaN. A handle gives its index 42 and drops its type 0xab, and a raw pointer gives
    // its address without the tag bits. Resources answer with their table index and instances with
    // their id.
    const Case cases[] = {
        {"double", BoxDouble(-2.25), -2.25},
        {"NaN", BoxDouble(kNaN), kNaN},
        {"infinity", BoxDouble(-kInf), -kInf},
        {"int32", BoxInt32(-7), -7},
        {"raw pointer: its 48-bit address", kFarPointer, 0x123456789abc},
        {"handle: low 16 bits", kHandle, 42},
        {"false", kFalse, 0},
        {"true", kTrue, 1},
        {"boxed int64", BoxInt64(-5000000000), -5000000000.0},
        {"string with spaces around", BoxCString(" 3.5 "), 3.5},
        {"string with a tail", BoxCString("12abc"), 12},
        {"hexadecimal string", BoxCString("0x10"), 16},
        {"string exponent", BoxCString("-1.5e3"), -1500},
        {"string infinity", BoxCString("-Infinity"), -kInf},
        {"resource through a traced wrapper", Object(spriteObject), 4},
        {"resource through an untraced wrapper", Object(soundObject), 9},
        {"instance object", Object(busObject), 100001},
        {"instance leaf", BoxLeaf(&bus), 100001},
    };
    // The matcher counts NaN as equal to NaN, which plain equality would not, and otherwise allows
    // the few last-place units of a normal double comparison.
    for (const Case& c : cases) EXPECT_THAT(ArgToReal(c.value), testing::NanSensitiveDoubleEq(c.expected)) << c.what;
}

TEST_F(ConvertersTest, ArgToRealErrors) {
    struct Case {
        const char* what;
        twval value;
        const char* error;
    };
    // A string raises only when nothing at its start can be read. The leaf form separates the
    // record kinds: an instance leaf converts to its id, but a resource leaf is refused like any
    // other object. The null leaf checks that the type is not read through the pointer without a
    // test.
    const Case cases[] = {
        {"unset", kUnset, "REAL argument is unset"},
        {"null", kNull, "REAL argument is null"},
        {"undefined", kUndefined, "REAL argument is undefined"},
        {"other special", kOddSpecial, "invalid REAL argument"},
        {"unreadable string", BoxCString("abc"), "unable to convert string \"abc\" to number"},
        {"empty string", BoxCString(""), "unable to convert string \"\" to number"},
        {"plain object", Object(plain), "REAL argument is object"},
        {"array object", Object(arrayObject), "REAL argument is object"},
        {"function", Object(valueOf), "REAL argument is object"},
        {"bare array", BoxLeaf(&array), "REAL argument is object"},
        {"native data", BoxLeaf(&blob), "REAL argument is object"},
        {"BigInt", BigIntValueOf(3), "REAL argument is object"},
        {"symbol", BoxSymbol(InternAtom("spark"), nullptr), "REAL argument is object"},
        {"resource leaf", BoxLeaf(&sprite), "REAL argument is object"},
        {"null leaf", BoxLeaf(nullptr), "REAL argument is object"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedText([&] { ArgToReal(c.value); }), c.error) << c.what;
        // These are general errors and not type errors, which script code can tell apart.
        EXPECT_EQ(gLastErrorKind, kError) << c.what;
    }
}

// An index or id of -1 is an ordinary result here, not an error, so callers have to test for it
// themselves.
TEST_F(ConvertersTest, RecordsOutsideTheirTablesReadMinusOne) {
    sprite.tableIndex = -1;
    bus.id = -1;
    EXPECT_EQ(ArgToReal(Object(spriteObject)), -1);
    EXPECT_EQ(ArgToInt32(Object(busObject)), -1);
}

// ---- ArgToFloat ----

TEST_F(ConvertersTest, ArgToFloatConverts) {
    // Puts the method on the blob's wrapper, not on the blob. The leaf row below can only succeed
    // if the converter goes from the native record to its wrapper and calls valueOf there.
    blobObject->SetObjectPropertyByName("valueOf", valueOf.get());
    struct Case {
        const char* what;
        twval value;
        float expected;
    };
    // 1e300 is too large for a float and becomes infinity, while 3.40282350e38 exceeds the largest
    // float by less than half a step and rounds back to it. Five billion is 9765625 * 2^9, and
    // 9765625 is below 2^24, so the float holds it exactly.
    const Case cases[] = {
        {"double rounds to single precision", BoxDouble(0.1), 0.1f},
        {"large double", BoxDouble(1e300), std::numeric_limits<float>::infinity()},
        {"large negative double", BoxDouble(-1e300), -std::numeric_limits<float>::infinity()},
        {"just past the largest float rounds to it", BoxDouble(3.40282350e38), std::numeric_limits<float>::max()},
        {"string", BoxCString(" 2.5x"), 2.5f},
        {"object through its valueOf", Object(numeric), 5e9f},
        {"native data through its wrapper", BoxLeaf(&blob), 5e9f},
        {"int32", BoxInt32(-3), -3.0f},
        {"int64", BoxInt64(int64_t{1} << 40), 1099511627776.0f},
        {"handle", kHandle, 42.0f},
        {"true", kTrue, 1.0f},
        {"false", kFalse, 0.0f},
    };
    for (const Case& c : cases) EXPECT_THAT(ArgToFloat(c.value), testing::NanSensitiveFloatEq(c.expected)) << c.what;
}

TEST_F(ConvertersTest, ArgToFloatErrors) {
    struct Case {
        twval value;
        const char* error;
    };
    // A raw pointer is refused here, though ArgToReal gives its address. Kinds without a name of
    // their own in the message, such as BigInt, symbol and unset, are reported as unknown.
    const Case cases[] = {
        {kUndefined, "incorrect type (undefined) expecting a Number (VXGF)"},
        {kFarPointer, "incorrect type (ptr) expecting a Number (VXGF)"},
        {kNull, "incorrect type (null) expecting a Number (VXGF)"},
        {kUnset, "incorrect type (unknown) expecting a Number (VXGF)"},
        {BigIntValueOf(1), "incorrect type (unknown) expecting a Number (VXGF)"},
        {BoxSymbol(InternAtom("spark"), nullptr), "incorrect type (unknown) expecting a Number (VXGF)"},
        {BoxCString("x1"), "unable to convert string \"x1\" to number"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedText([&] { ArgToFloat(c.value); }), c.error);
}

// ---- ArgToInt32 ----

TEST_F(ConvertersTest, ArgToInt32Converts) {
    struct Case {
        const char* what;
        twval value;
        int32_t expected;
    };
    // Doubles and strings treat overflow differently. A finite double outside the range gives the
    // int32 minimum on either side, so 1e10 turns negative, while a string stops at the nearer
    // limit. The range is tested after truncation, so 2147483647.9 still fits. An int64 keeps its
    // low 32 bits, making 2^32 + 5 into 5. Strings are parsed as decimal integers, so "0x10" gives
    // 0 where ArgToReal gives 16.
    const Case cases[] = {
        {"truncates", BoxDouble(3.99), 3},
        {"truncates toward zero", BoxDouble(-3.99), -3},
        {"NaN", BoxDouble(kNaN), 0},
        {"infinity", BoxDouble(kInf), 0},
        {"minus infinity", BoxDouble(-kInf), 0},
        {"above the range", BoxDouble(1e10), kInt32Min},
        {"below the range", BoxDouble(-1e10), kInt32Min},
        {"just above the range", BoxDouble(2147483648.0), kInt32Min},
        {"top of the range", BoxDouble(2147483647.9), kInt32Max},
        {"bottom of the range", BoxDouble(-2147483648.9), kInt32Min},
        {"int32", BoxInt32(-123), -123},
        {"raw pointer: low 32 bits", kFarPointer, 0x56789abc},
        {"handle", kHandle, 42},
        {"handle index is unsigned", BoxHandle(0xffff, 0xab), 0xffff},
        {"false", kFalse, 0},
        {"true", kTrue, 1},
        {"string saturates", BoxCString("2147483648"), kInt32Max},
        {"negative string saturates", BoxCString("-99999999999"), kInt32Min},
        {"string with a tail", BoxCString(" 42xyz"), 42},
        {"integer parse stops at x", BoxCString("0x10"), 0},
        {"integer parse stops at the point", BoxCString("7.9"), 7},
        {"boxed int64: low 32 bits", BoxInt64((int64_t{1} << 32) + 5), 5},
        {"resource", Object(spriteObject), 4},
        {"instance object", Object(busObject), 100001},
        {"instance leaf", BoxLeaf(&bus), 100001},
    };
    for (const Case& c : cases) EXPECT_EQ(ArgToInt32(c.value), c.expected) << c.what;
}

TEST_F(ConvertersTest, ArgToInt32Errors) {
    struct Case {
        const char* what;
        twval value;
        const char* error;
    };
    // The message tells how the value was boxed: the blob is an "object" through its wrapper but
    // "boxed" as a leaf. A lone sign counts as unreadable because no digit follows it.
    const Case cases[] = {
        {"unset", kUnset, "I32 argument is unset"},
        {"null", kNull, "I32 argument is null"},
        {"undefined", kUndefined, "I32 argument is undefined"},
        {"other special", kOddSpecial, "invalid I32 argument"},
        {"empty string", BoxCString(""), "unable to convert string \"\" to integer"},
        {"sign only", BoxCString("-"), "unable to convert string \"-\" to integer"},
        {"plain object", Object(plain), "I32 argument is object"},
        {"native data object", Object(blobObject), "I32 argument is object"},
        {"native data leaf", BoxLeaf(&blob), "I32 argument is boxed"},
        {"BigInt", BigIntValueOf(1), "I32 argument is boxed"},
        {"symbol", BoxSymbol(InternAtom("spark"), nullptr), "I32 argument is boxed"},
        {"null leaf", BoxLeaf(nullptr), "I32 argument is boxed"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedText([&] { ArgToInt32(c.value); }), c.error) << c.what;
}

// ---- ArgToUInt32 ----

TEST_F(ConvertersTest, ArgToUInt32Converts) {
    struct Case {
        const char* what;
        twval value;
        uint32_t expected;
    };
    // The sign picks the route. A negative double goes through int32: -1.5 becomes -1 and then
    // 4294967295, and -3e9 becomes the int32 minimum, 2147483648 unsigned. A positive one goes
    // through 64 bits and keeps the low 32, so 5e9 gives 705032704. Since 1e20 does not fit 64
    // bits either, it gives 0 and not its remainder modulo 2^32. The two infinities therefore
    // differ.
    const Case cases[] = {
        {"truncates", BoxDouble(3.7), 3},
        {"negative: 32-bit truncation", BoxDouble(-1.5), 4294967295u},
        {"below int32: its minimum's bits", BoxDouble(-3e9), 2147483648u},
        {"minus infinity", BoxDouble(-kInf), 2147483648u},
        {"small negative truncates to 0", BoxDouble(-0.5), 0},
        {"positive: low 32 bits of a 64-bit truncation", BoxDouble(5e9), 705032704u},
        {"beyond 64 bits", BoxDouble(1e20), 0},
        {"NaN", BoxDouble(kNaN), 0},
        {"infinity", BoxDouble(kInf), 0},
        {"digit string", BoxCString("12"), 12},
        {"digit string beyond 32 bits", BoxCString("4294967297"), 1},
        {"digit string with a tail is NaN", BoxCString("12abc"), 0},
        {"object through ToNumber", Object(numeric), 705032704u},
        {"int32 bits", BoxInt32(-1), 4294967295u},
        {"int64 low bits", BoxInt64((int64_t{1} << 32) + 7), 7},
        {"handle", kHandle, 42},
        {"true", kTrue, 1},
        {"false", kFalse, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ArgToUInt32(c.value), c.expected) << c.what;
}

TEST_F(ConvertersTest, ArgToUInt32Errors) {
    struct Case {
        twval value;
        const char* error;
    };
    // A string is accepted only if it starts with a digit, so a leading space or minus sign
    // raises. "12abc" passes that test, then fails the full number conversion as NaN and ends as 0
    // instead of an error.
    const Case cases[] = {
        {BoxCString("abc"), "incorrect type (string) expecting a Number (VXGU32)"},
        {BoxCString(" 12"), "incorrect type (string) expecting a Number (VXGU32)"},
        {BoxCString("-1"), "incorrect type (string) expecting a Number (VXGU32)"},
        {BoxCString(""), "incorrect type (string) expecting a Number (VXGU32)"},
        {kUndefined, "incorrect type (undefined) expecting a Number (VXGU32)"},
        {kNull, "incorrect type (null) expecting a Number (VXGU32)"},
        {kFarPointer, "incorrect type (ptr) expecting a Number (VXGU32)"},
        {kUnset, "incorrect type (unknown) expecting a Number (VXGU32)"},
        {BigIntValueOf(1), "incorrect type (unknown) expecting a Number (VXGU32)"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedText([&] { ArgToUInt32(c.value); }), c.error);
}

// ---- ArgToInt64 ----

TEST_F(ConvertersTest, ArgToInt64Converts) {
    struct Case {
        const char* what;
        twval value;
        int64_t expected;
    };
    // Doubles beyond either end give the int64 minimum, which is also the right answer for -2^63,
    // so the result alone does not reveal an overflow. Strings saturate instead: 2^63 as text
    // gives the maximum. An int32 keeps its sign when widened, and a raw pointer gives all 48
    // address bits.
    const Case cases[] = {
        {"truncates", BoxDouble(-3.99), -3},
        {"NaN", BoxDouble(kNaN), 0},
        {"infinity", BoxDouble(kInf), 0},
        {"beyond 64 bits", BoxDouble(1e19), kInt64Min},
        {"below 64 bits", BoxDouble(-1e19), kInt64Min},
        {"the bottom of the range fits", BoxDouble(-9223372036854775808.0), kInt64Min},
        {"large", BoxDouble(1e15), 1000000000000000},
        {"raw pointer: the 48-bit address", kFarPointer, 0x123456789abc},
        {"int32 sign-extends", BoxInt32(-5), -5},
        {"handle", kHandle, 42},
        {"false", kFalse, 0},
        {"true", kTrue, 1},
        {"boxed int64", BoxInt64(-5000000000), -5000000000},
        {"string saturates", BoxCString("9223372036854775808"), kInt64Max},
        {"negative string", BoxCString("  -12 apples"), -12},
        {"resource", Object(soundObject), 9},
        {"instance object", Object(busObject), 100001},
        {"instance leaf", BoxLeaf(&bus), 100001},
    };
    for (const Case& c : cases) EXPECT_EQ(ArgToInt64(c.value), c.expected) << c.what;
}

TEST_F(ConvertersTest, ArgToInt64Errors) {
    struct Case {
        twval value;
        const char* error;
    };
    // The blob leaf is called an object here, whereas ArgToInt32 calls the same value boxed; the
    // texts differ by converter and cannot be shared between the two tables.
    const Case cases[] = {
        {kUnset, "I64 argument is unset"},
        {kNull, "I64 argument is null"},
        {kUndefined, "I64 argument is undefined"},
        {kOddSpecial, "invalid I64 argument"},
        {BoxCString("x"), "unable to convert string \"x\" to integer"},
        {Object(plain), "I64 argument is object"},
        {BoxLeaf(&blob), "I64 argument is object"},
        {BigIntValueOf(1), "I64 argument is object"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedText([&] { ArgToInt64(c.value); }), c.error);
}

// ---- ArgToBool ----

TEST_F(ConvertersTest, ArgToBoolConverts) {
    struct Case {
        const char* what;
        twval value;
        bool expected;
    };
    // A number is true only above 0.5, so 0.5 itself, NaN and negative values are false, including
    // the int32 -1, which script code would treat as true. Text is first matched against the words
    // true and false in any case, then read as a number under the same threshold. Undefined is
    // false without an error.
    const Case cases[] = {
        {"0.5 is not above 0.5", BoxDouble(0.5), false},
        {"just above", BoxDouble(0.50001), true},
        {"NaN", BoxDouble(kNaN), false},
        {"negative", BoxDouble(-1), false},
        {"TRUE in any case", BoxCString("TRUE"), true},
        {"false", BoxCString("False"), false},
        {"number text above 0.5", BoxCString("0.7"), true},
        {"number text below", BoxCString("0.2"), false},
        {"plain object", Object(plain), true},
        {"native data", BoxLeaf(&blob), true},
        {"int32 positive", BoxInt32(1), true},
        {"int32 zero", BoxInt32(0), false},
        {"int32 negative", BoxInt32(-1), false},
        {"int64", BoxInt64(2), true},
        {"handle", kHandle, true},
        {"undefined", kUndefined, false},
        {"true", kTrue, true},
        {"false", kFalse, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ArgToBool(c.value), c.expected) << c.what;
}

TEST_F(ConvertersTest, ArgToBoolErrors) {
    struct Case {
        const char* what;
        twval value;
        const char* error;
    };
    // Null raises although undefined does not, and arrays raise although other objects are true.
    // The words must match to the last character: "true " has a space too many and is no number
    // either.
    const Case cases[] = {
        {"unreadable string", BoxCString("yes"), "unable to convert string \"yes\" to bool"},
        {"true with a tail", BoxCString("true "), "unable to convert string \"true \" to bool"},
        {"array object", Object(arrayObject), "bool argument is array"},
        {"bare array", BoxLeaf(&array), "bool argument is array"},
        {"raw pointer", kFarPointer, "bool argument is ptr"},
        {"null", kNull, "incorrect type (null) expecting a boolean"},
        {"unset", kUnset, "incorrect type (unknown) expecting a boolean"},
        {"BigInt", BigIntValueOf(1), "incorrect type (unknown) expecting a boolean"},
        {"symbol", BoxSymbol(InternAtom("spark"), nullptr), "incorrect type (unknown) expecting a boolean"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedText([&] { ArgToBool(c.value); }), c.error) << c.what;
}

// ---- ArgToString ----

TEST_F(ConvertersTest, ArgToStringGivesAStringItselfAndTextOtherwise) {
    twval s = BoxCString("hello");
    // Compares pointers, so a string must be passed through without a copy.
    EXPECT_EQ(ArgToString(s), ValueToStringLeaf(s));

    struct Case {
        const char* what;
        twval value;
        const char* expected;
    };
    // A fraction is printed with two decimals, so 1.5 becomes "1.50", while an integral number has
    // none. True prints as "1" and not as the word, unlike undefined and null. An object with no
    // toString gives empty text and does not raise.
    const Case cases[] = {
        {"integral number", BoxDouble(3), "3"},
        {"fraction", BoxDouble(1.5), "1.50"},
        {"int32", BoxInt32(-7), "-7"},
        {"int64", BoxInt64(-5000000000), "-5000000000"},
        {"handle: its index", kHandle, "42"},
        {"undefined", kUndefined, "undefined"},
        {"null", kNull, "null"},
        {"true", kTrue, "1"},
        {"object without toString", Object(plain), ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(ArgToString(c.value)->Text(), c.expected) << c.what;
}

TEST_F(ConvertersTest, ArgToStringErrors) {
    EXPECT_EQ(RaisedText([] { ArgToString(kUnset); }), "incorrect type (unknown) expecting a String (VXGS)");
    EXPECT_EQ(RaisedText([] { ArgToString(BigIntValueOf(1)); }), "incorrect type (unknown) expecting a String (VXGS)");
    EXPECT_EQ(RaisedText([] { ArgToString(BoxSymbol(InternAtom("spark"), nullptr)); }),
              "incorrect type (unknown) expecting a String (VXGS)");
}

// ---- ArgToObject ----

TEST_F(ConvertersTest, ArgToObjectObjectsAndIds) {
    EXPECT_EQ(ArgToObject(Object(plain)), plain.get());
    // Ids of every numeric kind are looked up; a number is truncated, an int64 gives its low 32 bits.
    EXPECT_EQ(ArgToObject(BoxDouble(100001.9)), busObject.get());
    EXPECT_EQ(ArgToObject(BoxInt32(7)), plain.get());
    // The int64 is 2^32 + 7, so only the low half matches id 7; a lookup with the full value would
    // find nothing.
    EXPECT_EQ(ArgToObject(BoxInt64((int64_t{1} << 32) + 7)), plain.get());
    // The record returns the wrapper it already has, the same object the fixture got in SetUp.
    EXPECT_EQ(ArgToObject(BoxLeaf(&blob)), blobObject.get());
}

TEST_F(ConvertersTest, ArgToObjectWrapsPrimitivesOutsideKelCode) {
    // An id that finds nothing is a number like any other.
    VXObjectBase* wrapped = ArgToObject(BoxInt32(12345));
    // Stops the test on null, because the next line reads through the pointer.
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->GetPropertyByName("[[NumberData]]"), BoxInt32(12345));

    twval s = BoxCString("abc");
    wrapped = ArgToObject(s);
    ASSERT_NE(wrapped, nullptr);
    // The wrapper holds the string value given to it, compared by its bits and not by its text.
    EXPECT_EQ(wrapped->GetPropertyByName("[[StringData]]"), s);
}

TEST_F(ConvertersTest, ArgToObjectRefusesUndefinedAndUnset) {
    EXPECT_EQ(RaisedText([] { ArgToObject(kUndefined); }), "cannot access property of undefined");
    // The kind matters as well as the text: undefined and unset raise reference errors, while the
    // refusals in the Kel test raise type errors.
    EXPECT_EQ(gLastErrorKind, kReferenceError);
    EXPECT_EQ(RaisedText([] { ArgToObject(kUnset); }), "cannot access property of unset");
    EXPECT_EQ(gLastErrorKind, kReferenceError);
}

TEST_F(ConvertersTest, ArgToObjectInKelCodeRefusesPrimitives) {
    Owned kelFunction(NewNativeFunction(ReturnFiveBillion, 0, false, "k"));
    // The flag sits on the function that is running, so ArgToObject decides by who calls it and
    // not by the value alone.
    ValueToFunction(Object(kelFunction))->flags |= kFunctionKel;
    // The running function is thread state. It must be put back before this test returns, since
    // kelFunction is then destroyed and the thread would keep a dangling pointer.
    VXObjectBase* saved = CurrentThread().currentFunction;
    CurrentThread().currentFunction = kelFunction.get();

    EXPECT_EQ(RaisedText([] { ArgToObject(BoxCString("abc")); }), "unable to access property of \"abc\"");
    EXPECT_EQ(gLastErrorKind, kTypeError);
    EXPECT_EQ(RaisedText([] { ArgToObject(BoxInt32(12345)); }), "unable to access property of \"12345\"");
    // The message is cut to 127 characters.
    std::string expected = "unable to access property of \"" + std::string(97, 'x');
    // The words before the value take 30 characters with the opening quote, which leaves room for
    // 97 of the 300 letters. The closing quote is cut off too.
    EXPECT_EQ(RaisedText([] { ArgToObject(BoxStdString(std::string(300, 'x'))); }), expected);
    // Found ids and objects are still fine.
    EXPECT_EQ(ArgToObject(BoxInt32(7)), plain.get());

    CurrentThread().currentFunction = saved;
}

// ---- ToAssetIndex ----

TEST_F(ConvertersTest, ToAssetIndexOfObjects) {
    // Output is captured to show that references by object print no warning. The capture must be
    // ended by reading it back, as the last line does.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ToAssetIndex<Sprite>(Object(spriteObject)), 4);
    EXPECT_EQ(ToAssetIndex<Sound>(Object(soundObject)), 9);
    EXPECT_EQ(ToAssetIndex<TestResource>(Object(spriteObject)), -1) << "a wrapped record names exactly its kind";
    EXPECT_EQ(ToAssetIndex<Sprite>(Object(soundObject)), -1) << "a resource of another kind";
    // Objects that are not the wanted resource give -1 quietly; only values that are neither
    // objects nor numbers raise.
    EXPECT_EQ(ToAssetIndex<Sprite>(Object(plain)), -1);
    EXPECT_EQ(ToAssetIndex<Sprite>(Object(busObject)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ConvertersTest, ToAssetIndexOfNumbersWarnsAtEveryCall) {
    const std::string warning =
        "Deprecated: using a numeric id as a resource ref will no longer be possible in future updates";
    struct Case {
        const char* what;
        twval value;
        int32_t expected;
        // Follows the converted index: -1.5 becomes -1, which means none, and so gives no warning,
        // while 0 is a usable index and does.
        bool warns;
    };
    // The number is not checked against any table, so 3 and 5 come back although no sprite has
    // those indexes.
    const Case cases[] = {
        {"int32", BoxInt32(3), 3, true},
        {"double truncates", BoxDouble(5.9), 5, true},
        {"negative double truncates toward zero", BoxDouble(-1.5), -1, false},
        {"-1 means none", BoxInt32(-1), -1, false},
        {"zero", BoxDouble(0), 0, true},
    };
    for (const Case& c : cases) {
        // Captured anew for each row so that the text counted belongs to that row's two calls. The
        // second call shows that the warning is repeated, and the joined text shows that nothing
        // is printed between the two.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ToAssetIndex<Sprite>(c.value), c.expected) << c.what;
        EXPECT_EQ(ToAssetIndex<Sprite>(c.value), c.expected) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warns ? warning + warning : "") << c.what;
    }
}

TEST_F(ConvertersTest, ToAssetIndexRefusesOtherValues) {
    // Handles, strings and true convert to numbers elsewhere but are refused here, and so is a
    // sprite given as a leaf instead of through its wrapper.
    const twval values[] = {kFarPointer, kHandle, BoxCString("3"), kUndefined, kNull, kTrue, BoxLeaf(&sprite)};
    for (const twval& v : values)
        EXPECT_EQ(RaisedText([&] { ToAssetIndex<Sprite>(v); }), "value was not an asset ref") << v.bits;
}

// ---- text parsers ----

TEST(ParseNumbers, DoubleAndFloat) {
    struct Case {
        const char* text;
        bool consumed;
        double expected;
    };
    // Leading white space is skipped and the longest readable start is used: "1e" gives 1 because
    // the exponent has no digits, and "0x1p4" is 1 * 2^4 = 16. The second column says whether
    // anything was read, which is the only way to tell a failed 0 from a real one.
    const Case cases[] = {
        {"12abc", true, 12},     {" \t3.5 ", true, 3.5}, {"+.5", true, 0.5},
        {"-2e-3", true, -0.002}, {"1e", true, 1},        {"0x10", true, 16},
        {"0x1p4", true, 16},     {"inf", true, kInf},    {"-Infinity", true, -kInf},
        {"NaN", true, kNaN},     {"", false, 0},         {"   ", false, 0},
        {"abc", false, 0},       {"-", false, 0},        {".", false, 0},
    };
    for (const Case& c : cases) {
        // Starts from a value no row expects, so the failing rows prove that the parser stores 0
        // even when it reads nothing.
        double d = -99;
        EXPECT_EQ(ParseDouble(c.text, &d), c.consumed) << c.text;
        EXPECT_THAT(d, testing::NanSensitiveDoubleEq(c.expected)) << c.text;
        float f = -99;
        EXPECT_EQ(ParseFloat(c.text, &f), c.consumed) << c.text;
        EXPECT_THAT(f, testing::NanSensitiveFloatEq(static_cast<float>(c.expected))) << c.text;
    }
    float f;
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, and it rounds to the even
    // neighbour 16777216.
    ASSERT_TRUE(ParseFloat("16777217", &f));
    EXPECT_EQ(f, 16777216.0f);
}

TEST(ParseNumbers, Integers) {
    struct Case {
        const char* text;
        bool consumed;
        int64_t expected64;
        int32_t expected32;
    };
    // Each width saturates at its own limits: 2147483648 is kept in 64 bits but becomes 2147483647
    // in 32. A sign must touch its digits, so "- 1" reads nothing, and reading stops at the first
    // character that is no decimal digit.
    const Case cases[] = {
        {"12abc", true, 12, 12},
        {"  -42", true, -42, -42},
        {"+7", true, 7, 7},
        {"0x10", true, 0, 0},
        {"3.9", true, 3, 3},
        {"2147483648", true, 2147483648, kInt32Max},
        {"-2147483649", true, -2147483649, kInt32Min},
        {"99999999999999999999", true, kInt64Max, kInt32Max},
        {"-99999999999999999999", true, kInt64Min, kInt32Min},
        {"", false, 0, 0},
        {"x1", false, 0, 0},
        {"- 1", false, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t i64 = -99;
        EXPECT_EQ(ParseInt64(c.text, &i64), c.consumed) << c.text;
        EXPECT_EQ(i64, c.expected64) << c.text;
        int32_t i32 = -99;
        EXPECT_EQ(ParseInt32(c.text, &i32), c.consumed) << c.text;
        EXPECT_EQ(i32, c.expected32) << c.text;
    }
}

TEST(ParseNumbers, Bool) {
    struct Case {
        const char* text;
        bool consumed;
        bool expected;
    };
    // The words allow no extra characters, but numbers may have a tail: "truex" fails while "1abc"
    // reads as 1, which is above 0.5. "nan" is readable and false, since NaN is not above
    // anything.
    const Case cases[] = {
        {"true", true, true},    {"TRUE", true, true},    {"fAlSe", true, false}, {"0.51", true, true},
        {"0.5", true, false},    {"1abc", true, true},    {"nan", true, false},   {"yes", false, false},
        {" true", false, false}, {"truex", false, false}, {"", false, false},     {"tru", false, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a parser that leaves the output
        // untouched fails on every row.
        bool b = !c.expected;
        EXPECT_EQ(ParseBool(c.text, &b), c.consumed) << c.text;
        EXPECT_EQ(b, c.expected) << c.text;
    }
}

TEST(ParseNumbers, CheckedFormsSetTheFailureByteOrRaise) {
    uint8_t failed = 0;
    // The second argument chooses between raising and returning quietly; either way the result
    // comes back by value and failure is reported through the byte.
    EXPECT_EQ(ParseDoubleChecked("2.5", false, &failed), 2.5);
    EXPECT_EQ(ParseInt64Checked("-9", false, &failed), -9);
    EXPECT_TRUE(ParseBoolChecked("true", false, &failed));
    EXPECT_EQ(failed, 0);

    EXPECT_EQ(ParseDoubleChecked("a", false, &failed), 0);
    // The returned 0 could also be a parsed number, so the byte is what tells a caller that the
    // text was unreadable.
    EXPECT_EQ(failed, 1);
    // A later success leaves an earlier failure in place.
    EXPECT_EQ(ParseDoubleChecked("1", false, &failed), 1);
    EXPECT_EQ(failed, 1);

    struct Case {
        const char* what;
        // The parsers return different types, so each is wrapped in a lambda that drops the result
        // and lets one loop run them all.
        std::function<void(uint8_t*)> parse;
        const char* error;
    };
    const Case cases[] = {
        {"double", [](uint8_t* f) { ParseDoubleChecked("a", true, f); }, "unable to convert string \"a\" to float"},
        {"int64", [](uint8_t* f) { ParseInt64Checked("b", true, f); }, "unable to convert string \"b\" to int64"},
        {"bool", [](uint8_t* f) { ParseBoolChecked("c", true, f); }, "unable to convert string \"c\" to bool"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, or the byte set by the row before would hide a parser that fails
        // to set it.
        failed = 0;
        EXPECT_EQ(RaisedText([&] { c.parse(&failed); }), c.error) << c.what;
        // The parser has already left through the exception here, so the byte must have been
        // written before the raise.
        EXPECT_EQ(failed, 1) << c.what;
    }
}

// ---- CompareValues ----

TEST_F(ConvertersTest, CompareValuesByKinds) {
    // Covers the difference of 0.000001 in the first row, which therefore counts as equal.
    const double eps = 1e-5;
    twval str1 = BoxCString("1");
    struct Case {
        const char* what;
        twval a, b;
        // -1, 0 and 1 order the pair, and -2 says it has no order. Not every odd pair gives -2,
        // though: NaN against another double gives 1 on either side, while against an int32 or
        // int64 it gives -2.
        int32_t expected;
    };
    // The kinds of the pair decide the precision. 16777217 equals the int32 16777216 because both
    // become floats, but exceeds the same int64 because those become doubles. A string against a
    // number ignores the epsilon, so 1 is less than "1.000001". Text against an int32 is cut to
    // its low 32 bits: "4294967297" is 2^32 + 1 and equals int32 1, yet is greater than int64 1.
    const Case cases[] = {
        // number and number
        {"within epsilon", BoxDouble(1), BoxDouble(1.000001), 0},
        {"less", BoxDouble(1), BoxDouble(2), -1},
        {"greater", BoxDouble(2), BoxDouble(1), 1},
        {"same infinities", BoxDouble(kInf), BoxDouble(kInf), 0},
        {"opposite infinities", BoxDouble(-kInf), BoxDouble(kInf), -1},
        {"NaN", BoxDouble(kNaN), BoxDouble(1), 1},
        {"NaN second", BoxDouble(1), BoxDouble(kNaN), 1},
        // number and int32: single precision
        {"16777217 against int32 16777216", BoxDouble(16777217.0), BoxInt32(16777216), 0},
        {"int32 first", BoxInt32(3), BoxDouble(2.5), 1},
        {"int32 against NaN", BoxInt32(3), BoxDouble(kNaN), -2},
        {"int32 against infinity", BoxDouble(kInf), BoxInt32(1), 1},
        // number and int64: double precision
        {"int64 equal", BoxDouble(5), BoxInt64(5), 0},
        {"int64 finer than float", BoxDouble(16777217.0), BoxInt64(16777216), 1},
        {"int64 against NaN", BoxInt64(5), BoxDouble(kNaN), -2},
        {"handle as int64", kHandle, BoxDouble(42), 0},
        // number and bool
        {"true is 1", BoxDouble(1), kTrue, 0},
        {"false first", kFalse, BoxDouble(0.5), -1},
        {"NaN against bool", BoxDouble(kNaN), kFalse, 1},
        // number and string
        {"string number equal", BoxCString("3"), BoxDouble(3), 0},
        {"string compared exactly, no epsilon", BoxDouble(1), BoxCString("1.000001"), -1},
        {"string with a tail", BoxCString("5abc"), BoxDouble(4), 1},
        {"unreadable string", BoxCString("abc"), BoxDouble(3), 1},
        {"unreadable string second", BoxDouble(3), BoxCString("abc"), 1},
        {"NaN string", BoxCString("nan"), BoxDouble(3), 1},
        // strings
        {"strings equal", BoxCString("abc"), BoxCString("abc"), 0},
        {"strings less", BoxCString("abc"), BoxCString("abd"), -1},
        {"strings by bytes", BoxCString("\xc3\xa9"), BoxCString("z"), 1},
        {"prefix first", BoxCString("ab"), BoxCString("abc"), -1},
        // string and integers
        {"string and int32", BoxCString("12"), BoxInt32(12), 0},
        {"int32 against string", BoxInt32(11), BoxCString("12"), -1},
        {"int32 meets the low 32 bits", BoxCString("4294967297"), BoxInt32(1), 0},
        {"int64 meets all 64 bits", BoxCString("4294967297"), BoxInt64(1), 1},
        {"integer parse stops at the point", BoxCString("3.9"), BoxInt64(3), 0},
        {"unreadable against int32", BoxCString("x"), BoxInt32(0), 1},
        {"unreadable second", BoxInt32(0), BoxCString("x"), 1},
        // string and bool
        {"string true", BoxCString("TRUE"), kTrue, 0},
        {"bool against number text", kFalse, BoxCString("0.7"), -1},
        {"unreadable against bool", BoxCString("yes"), kTrue, 1},
        // integers and bools
        {"int32 and int64", BoxInt32(-1), BoxInt64(-1), 0},
        {"int64 and bool", BoxInt64(2), kTrue, 1},
        {"bool and int32", kTrue, BoxInt32(3), -1},
        {"bools", kFalse, kTrue, -1},
        // records and numbers
        {"resource index", Object(spriteObject), BoxDouble(4), 0},
        {"number against resource", BoxDouble(3), Object(spriteObject), -1},
        {"instance id against int32", Object(busObject), BoxInt32(100000), 1},
        {"bool against resource", kTrue, Object(spriteObject), -1},
        {"instance leaf", BoxLeaf(&bus), BoxDouble(100001), 0},
        {"plain object has no number", Object(plain), BoxDouble(1), -2},
        {"array without the raise flag", Object(arrayObject), BoxDouble(1), -2},
        {"native data has no number", BoxLeaf(&blob), BoxInt32(1), -2},
        {"resource against NaN", Object(spriteObject), BoxDouble(kNaN), -2},
        {"int64 equal to the index", Object(spriteObject), BoxInt64(4), 0},
        {"int64 differing from the id", BoxInt64(5), Object(busObject), 1},
        {"int64 below the index still 1", BoxInt64(1), Object(spriteObject), 1},
        {"int64 against a plain object", BoxInt64(1), Object(plain), -2},
        // addresses: the lower address orders as the greater
        {"same object", Object(plain), Object(plain), 0},
        {"same pointer", kFarPointer, kFarPointer, 0},
        {"same native", BoxLeaf(&blob), BoxLeaf(&blob), 0},
        {"object and its native", Object(blobObject), BoxLeaf(&blob), 0},
        {"native and its object", BoxLeaf(&blob), Object(blobObject), 0},
        // undefined
        {"undefined twice", kUndefined, kUndefined, 0},
        {"undefined and number", kUndefined, BoxDouble(0), -2},
        {"number and undefined", BoxDouble(0), kUndefined, -2},
        {"undefined and object", kUndefined, Object(plain), -2},
        {"undefined and bool", kTrue, kUndefined, -2},
        // everything else
        {"null and null", kNull, kNull, 1},
        {"number and null", BoxDouble(1), kNull, -1},
        {"null and number", kNull, BoxDouble(1), 1},
        {"unset and unset", kUnset, kUnset, 1},
        {"string and object", str1, Object(plain), 1},
        {"number and symbol", BoxDouble(1), BoxSymbol(InternAtom("spark"), nullptr), -1},
        {"BigInt and number", BigIntValueOf(1), BoxDouble(1), 1},
        {"pointer and number", kFarPointer, BoxDouble(1), 1},
        {"string and undefined", str1, kUndefined, 1},
    };
    // With the raise flag off, unreadable text answers 1 on whichever side it stands, so swapping
    // the arguments does not always swap the sign. Null does not even equal null. A caller that
    // sorts with this function cannot count on a consistent order for such values.
    for (const Case& c : cases) EXPECT_EQ(CompareValues(c.a, c.b, eps, false), c.expected) << c.what;
}

TEST_F(ConvertersTest, CompareValuesOrdersAddressesInversely) {
    // Allocation order says nothing about addresses, so the two objects are sorted first.
    // std::less gives a total order over pointers, which the built-in comparison does not promise
    // for unrelated objects.
    VXObjectBase* lower = std::min(plain.get(), numeric.get(), std::less<>());
    VXObjectBase* higher = lower == plain.get() ? numeric.get() : plain.get();
    EXPECT_EQ(CompareValues(BoxObject(lower), BoxObject(higher), 1e-5, false), 1);
    EXPECT_EQ(CompareValues(BoxObject(higher), BoxObject(lower), 1e-5, false), -1);
    // Made-up addresses are enough for raw pointers, since only their bits are compared and
    // nothing is read through them.
    twval low{(kTagPtr << 48) | 0x1000}, high{(kTagPtr << 48) | 0x2000};
    EXPECT_EQ(CompareValues(low, high, 1e-5, false), 1);
}

TEST_F(ConvertersTest, CompareValuesUsesTheEpsilonGiven) {
    // The limit belongs to the equal range: a difference of exactly 0.5 is equal at epsilon 0.5
    // and ordered at 0.4. Both 1 and 1.5 are exact in binary, so rounding does not affect the
    // edge.
    EXPECT_EQ(CompareValues(BoxDouble(1), BoxDouble(1.5), 0.5, false), 0);
    EXPECT_EQ(CompareValues(BoxDouble(1), BoxDouble(1.5), 0.4, false), -1);
    EXPECT_EQ(CompareValues(BoxInt32(1), BoxDouble(1.5), 0.5, false), 0);
    EXPECT_EQ(CompareValues(BoxDouble(1), BoxDouble(1.0000001), 0, false), -1);
}

TEST_F(ConvertersTest, CompareValuesRaiseFlag) {
    struct Case {
        const char* what;
        twval a, b;
        const char* error;
    };
    // Without the flag the unreadable rows would answer 1 and the array rows would not raise. The
    // int32 row names int64 in its message because text meant for either integer width is parsed
    // as 64 bits first.
    const Case cases[] = {
        {"unreadable against a number", BoxCString("abc"), BoxDouble(3), "unable to convert string \"abc\" to float"},
        {"unreadable against an int32", BoxInt32(3), BoxCString("q"), "unable to convert string \"q\" to int64"},
        {"unreadable against a bool", BoxCString("yes"), kTrue, "unable to convert string \"yes\" to bool"},
        {"array against a number", Object(arrayObject), BoxDouble(1), "illegal array use"},
        {"number against a bare array", BoxInt32(1), BoxLeaf(&array), "illegal array use"},
        {"array against an int64", BoxInt64(1), Object(arrayObject), "illegal array use"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedText([&] { CompareValues(c.a, c.b, 1e-5, true); }), c.error) << c.what;
    // Readable pairs answer as without the flag.
    EXPECT_EQ(CompareValues(BoxCString("3"), BoxDouble(3), 1e-5, true), 0);
    EXPECT_EQ(CompareValues(Object(spriteObject), BoxDouble(4), 1e-5, true), 0);
}

// ---- HashValue ----

TEST_F(ConvertersTest, HashValueByKind) {
    // Fixed results pin the string hash, so a change to the algorithm is noticed even if it stays
    // consistent with itself.
    EXPECT_EQ(HashValue(BoxCString("123456789")), 0x340BC6D9u);
    EXPECT_EQ(HashValue(BoxCString("")), 0xFFFFFFFFu);
    // Undefined and unset hash to 0 without an error, while null goes on to the number converter
    // and raises, as the next test shows.
    EXPECT_EQ(HashValue(kUndefined), 0u);
    EXPECT_EQ(HashValue(kUnset), 0u);

    // Objects hash by identity, as the eight bytes of their address. The address is copied into a
    // 64-bit variable so that exactly eight bytes are fed to the checksum.
    uint64_t address = reinterpret_cast<uintptr_t>(plain.get());
    EXPECT_EQ(HashValue(Object(plain)), Crc32Bytes(&address, 8));
    // The cast picks the address that a leaf carries. A base class may start at another address
    // than the whole record, and then hashing the uncast pointer would not match.
    address = reinterpret_cast<uintptr_t>(static_cast<TracedGCBase*>(&blob));
    EXPECT_EQ(HashValue(BoxLeaf(&blob)), Crc32Bytes(&address, 8));
    // Only the 48 address bits count; the tag that marks the value as a pointer is not hashed.
    address = 0x123456789abc;
    EXPECT_EQ(HashValue(kFarPointer), Crc32Bytes(&address, 8));

    // Numbers of every kind hash as the double they stand for.
    double one = 1.0;
    const uint32_t oneHash = Crc32Bytes(&one, 8);
    // The list includes the string "1" as the exception: it hashes its characters, so it must
    // differ from the number 1 although the two compare as equal.
    for (twval v : {BoxDouble(1), BoxInt32(1), BoxInt64(1), kTrue, BoxCString("1")})
        EXPECT_EQ(HashValue(v) == oneHash, !ValueIsString(v)) << v.bits;
    // The bits of the double are hashed, so the two zeros differ although they are equal as
    // numbers.
    EXPECT_NE(HashValue(BoxDouble(0.0)), HashValue(BoxDouble(-0.0)));
}

TEST_F(ConvertersTest, HashValueRaisesTheRealConvertersErrors) {
    // A kind without a hash rule of its own is sent through ArgToReal, which is why these messages
    // speak of a REAL argument.
    EXPECT_EQ(RaisedText([] { HashValue(kNull); }), "REAL argument is null");
    EXPECT_EQ(RaisedText([] { HashValue(BigIntValueOf(1)); }), "REAL argument is object");
    EXPECT_EQ(RaisedText([] { HashValue(BoxSymbol(InternAtom("spark"), nullptr)); }), "REAL argument is object");
}

// ---- record lookups ----

TEST_F(ConvertersTest, ValueToResourceThroughTheNativeSlotOnly) {
    EXPECT_EQ(ValueToResource(Object(spriteObject)), &sprite);
    EXPECT_EQ(ValueToResource(Object(soundObject)), &sound);
    EXPECT_EQ(ValueToResource(BoxLeaf(&sprite)), nullptr) << "leaves designate none";
    EXPECT_EQ(ValueToResource(Object(busObject)), nullptr);
    EXPECT_EQ(ValueToResource(Object(plain)), nullptr);
    // An object value may hold a null pointer, and the lookup has to notice that before it reads
    // the native slot.
    EXPECT_EQ(ValueToResource(BoxObject(nullptr)), nullptr);
    // 4 is the sprite's table index, yet a number is not looked up here; only a wrapper leads to a
    // resource.
    EXPECT_EQ(ValueToResource(BoxInt32(4)), nullptr);
}

TEST_F(ConvertersTest, ValueToTWInstanceThroughObjectsAndLeaves) {
    EXPECT_EQ(ValueToTWInstance(Object(busObject)), &bus);
    // Unlike resources, instances are also found through a leaf, so the leaf rows separate the two
    // lookups.
    EXPECT_EQ(ValueToTWInstance(BoxLeaf(&bus)), &bus);
    EXPECT_EQ(ValueToTWInstance(BoxLeaf(&blob)), nullptr);
    EXPECT_EQ(ValueToTWInstance(Object(blobObject)), nullptr);
    EXPECT_EQ(ValueToTWInstance(Object(spriteObject)), nullptr);
    EXPECT_EQ(ValueToTWInstance(BoxLeaf(nullptr)), nullptr);
    // A handle's payload is an index and a type, so treating it as a leaf pointer would read an
    // invalid address.
    EXPECT_EQ(ValueToTWInstance(kHandle), nullptr);
}

TEST_F(ConvertersTest, ResourceToIndexValue) {
    // The result is boxed as an int32, and the comparison is on the whole value, so a double 4
    // would not pass.
    EXPECT_EQ(ResourceToIndexValue(Object(spriteObject)), BoxInt32(4));
    EXPECT_EQ(ResourceToIndexValue(Object(busObject)), BoxInt32(100001));
    EXPECT_EQ(ResourceToIndexValue(BoxLeaf(&bus)), BoxInt32(100001));
    // Values that name no record through the allowed routes come back bit for bit, including a
    // sprite given as a leaf.
    const twval unchanged[] = {Object(plain), BoxDouble(2.5), BoxLeaf(&sprite), kHandle, kNull};
    for (const twval& v : unchanged) EXPECT_EQ(ResourceToIndexValue(v), v) << v.bits;
}

TEST(NewBareObject, OrdinaryWithoutPrototype) {
    Owned o(NewBareObject());
    EXPECT_EQ(o->ops, &kOrdinaryObjectOps);
    // The prototype is unset rather than null. The fixture relies on this emptiness: with an
    // inherited valueOf or toString, the plain object's rows in the converter tables could give
    // other results.
    EXPECT_EQ(o->prototype, kUnset);
    EXPECT_TRUE(o->IsExtensible());
    EXPECT_TRUE(o->OwnAtoms().empty());
}

}  // namespace
