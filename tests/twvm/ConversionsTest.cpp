/*
 * Checks the script-language conversions and value tests (numbers, strings, booleans, integers,
 * indexes, objects and strict equality), mostly through tables that pair a boxed value with the
 * result it must give. A loop runs each table and labels a failure with the text, bits, number or
 * position of its row. Error cases run the call in a lambda under Raised and compare the whole
 * message, so rewording an engine error breaks them. Small native functions act as valueOf,
 * toString and Symbol.toPrimitive methods, and one of them leaves the hint it received in
 * gHintSeen for the test to read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "Thrown.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

using namespace tw;
using tw::test::Raised;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

twval S(const char* text) { return BoxCString(text); }

// Plain equality is too weak for doubles in two ways: NaN differs from itself, so it needs isnan,
// and 0.0 equals -0.0, so a zero is checked by its sign bit too. With want -0.0 and got 0.0 the
// first comparison passes and only the sign check fails.
void ExpectNumber(double got, double want, const std::string& what) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what;
    else
        EXPECT_EQ(got, want) << what << " sign " << std::signbit(got);
    if (want == 0.0 && !std::isnan(want)) {
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << what;
    }
}

TEST(ToNumber, StringGrammar) {
    struct Case {
        const char* text;
        double value;
    };
    // Surrounding white space is dropped, including the no-break space and the line separator
    // given as UTF-8 bytes, and what remains must be read whole: "12px" is NaN. Prefixed numbers
    // take no sign, so "0x10" is 16 but "-0x10" is NaN. Sixteen hexadecimal F digits mean 2^64 -
    // 1, which has no double and rounds to 2^64. The literal around 42 is split so that its digits
    // do not join the hexadecimal escape before them.
    const Case cases[] = {
        {"", 0.0},
        {"  ", 0.0},
        {" 12.5e1 ", 125.0},
        {"1.", 1.0},
        {".5", 0.5},
        {".", NAN},
        {"+.5", 0.5},
        {"-0", -0.0},
        {"Infinity", kInf},
        {"+Infinity", kInf},
        {"-Infinity", -kInf},
        {"infinity", NAN},
        {"+inf", kInf},
        {"-INFINITY", -kInf},
        {"+nan", NAN},
        {"1e400", kInf},
        {"1e-400", 0.0},
        {"0x10", 16},
        {"-0x10", NAN},
        {"+0X10", NAN},
        {"12px", NAN},
        {"0x", NAN},
        {"0X", NAN},
        {"1X5", NAN},
        {"1b", NAN},
        {"0b2", NAN},
        {"0o8", NAN},
        {"0x1f", 31},
        {"0X1F", 31},
        {"0b101", 5},
        {"0o17", 15},
        {"0xg", NAN},
        {"0x1g", NAN},
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551616.0},
        {"\xc2\xa0"
         "42\xe2\x80\xa8",
         42},
        {"4 2", NAN},
        {"- 1", NAN},
        {"1e", NAN},
        {"1e+", NAN},
        {"007", 7},
    };
    for (const Case& c : cases) ExpectNumber(JS_ToNumber(S(c.text)), c.value, std::string("\"") + c.text + "\"");
}

TEST(ToNumber, Kinds) {
    VXObjectBase* plain = VXObjectBase::Create();
    struct Case {
        twval v;
        double value;
    };
    // The int64 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53. A raw
    // pointer gives NaN even though it points to a real object, and a handle gives its index 7
    // without its type 20.
    const Case cases[] = {
        {BoxDouble(2.5), 2.5},
        {BoxInt32(-3), -3},
        {BoxInt64((1ll << 53) + 1), 9007199254740992.0},
        {kTrue, 1},
        {kFalse, 0},
        {kNull, 0},
        {kUndefined, NAN},
        {BoxPtr(plain), NAN},
        {BoxHandle(7, 20), 7},
    };
    for (const Case& c : cases) ExpectNumber(JS_ToNumber(c.v), c.value, std::to_string(c.v.bits));
    EXPECT_EQ(Raised([] { JS_ToNumber(kUnset); }), "Cannot convert unset value to a number");
    EXPECT_EQ(Raised([] { JS_ToNumber(BoxBigInt(BigIntValue{})); }), "Cannot convert BigInt to number");
    EXPECT_EQ(Raised([] { JS_ToNumber(BoxSymbol(NewSymbolAtom(), "s")); }), "Cannot convert Symbol to number");
}

// Returns text instead of a number, so a caller that wants a number must still convert the
// primitive it got.
twval ReturnSeven(twval, twval, int32_t, twval*) { return BoxCString("7"); }
// Gives a new object at each call, which is no primitive and so cannot end a ToPrimitive
// conversion.
twval ReturnObject(twval, twval, int32_t, twval*) { return BoxObject(VXObjectBase::Create()); }
// The last hint RecordHint received. Each conversion overwrites it, so it must be read before the
// next one runs.
twval gHintSeen = kUndefined;
// Reads argv[0] without looking at the count, so it serves only as a hook that is called with an
// argument.
twval RecordHint(twval, twval, int32_t, twval* argv) {
    gHintSeen = argv[0];
    return BoxInt32(3);
}
CScriptRef* Fn(NativeFunction f) { return NewNativeFunction(f, 0, false, "f"); }

TEST(ToPrimitive, OrdinaryMethods) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("valueOf", BoxObject(Fn(ReturnObject)));
    o->SetPropertyByName("toString", BoxObject(Fn(ReturnSeven)));
    // valueOf yields an object, so the conversion has to go on to toString, whose "7" then becomes
    // 7. When both yield objects, as below, nothing is left to try and it raises.
    EXPECT_EQ(JS_ToNumber(BoxObject(o)), 7.0);
    VXObjectBase* bad = VXObjectBase::Create();
    bad->SetPropertyByName("valueOf", BoxObject(Fn(ReturnObject)));
    bad->SetPropertyByName("toString", BoxObject(Fn(ReturnObject)));
    EXPECT_EQ(Raised([&] { JS_ToNumber(BoxObject(bad)); }), "ES2020 - 7.1.1.1 - 6");
    EXPECT_EQ(Raised([] { F_JS_ToPrimitive(kUnset, kHintNumber); }), "unhandled type for F_JS_ToPrimitive (10)");
}

// A Symbol.toPrimitive property that is present but not callable raises instead of falling back to
// valueOf, and a hook that returns an object raises at once.
TEST(ToPrimitive, SymbolHook) {
    VXObjectBase* notCallable = VXObjectBase::Create();
    notCallable->SetPropertyByAtom(gSymbols.toPrimitive, BoxInt32(5));
    EXPECT_EQ(Raised([&] { JS_ToNumber(BoxObject(notCallable)); }), "ES2020 - 7.3.10 - Function not a callable value");
    VXObjectBase* returnsObject = VXObjectBase::Create();
    returnsObject->SetPropertyByAtom(gSymbols.toPrimitive, BoxObject(Fn(ReturnObject)));
    EXPECT_EQ(Raised([&] { JS_ToNumber(BoxObject(returnsObject)); }), "ES2020 - 7.1.1 - 2.e.iii");

    VXObjectBase* hooked = VXObjectBase::Create();
    hooked->SetPropertyByAtom(gSymbols.toPrimitive, BoxObject(Fn(RecordHint)));
    // The converted text is not checked here; the call is made for the hint it passes to the hook.
    JS_ToString(BoxObject(hooked));
    EXPECT_STREQ(ValueCString(gHintSeen), "string");
    EXPECT_EQ(JS_ToNumber(BoxObject(hooked)), 3.0);
    EXPECT_STREQ(ValueCString(gHintSeen), "number");
    F_JS_ToPrimitive(BoxObject(hooked), kHintDefault);
    EXPECT_STREQ(ValueCString(gHintSeen), "default");
}

TEST(ToBoolean, Kinds) {
    struct Case {
        twval v;
        bool value;
    };
    // An int64 of 2^40 has only zeros in its low 32 bits, so a test that narrowed it first would
    // wrongly call it false. The string "0" is true because only its length counts.
    const Case cases[] = {
        {BoxBigInt(BigIntValue{}), false},
        {BoxBigInt(BigIntValue{{1}, 1}), true},
        {S(""), false},
        {S("0"), true},
        {BoxDouble(NAN), false},
        {BoxDouble(-0.0), false},
        {BoxDouble(0.1), true},
        {BoxInt32(0), false},
        {BoxInt64(0), false},
        {BoxInt64(1ll << 40), true},
        {kNull, false},
        {kUndefined, false},
        {BoxObject(VXObjectBase::Create()), true},
        {BoxSymbol(1, nullptr), true},
        {kTrue, true},
    };
    for (const Case& c : cases) EXPECT_EQ(JS_ToBoolean(c.v), c.value) << std::hex << c.v.bits;
    // Unset and raw pointers have no truth value and raise, unlike undefined and null, which are
    // false.
    EXPECT_EQ(Raised([] { JS_ToBoolean(kUnset); }), "Variable is undefined");
    EXPECT_EQ(Raised([] { JS_ToBoolean(BoxPtr(nullptr)); }), "unhandled type (6) for JS_ToBoolean");
}

TEST(ToString, Kinds) {
    struct Case {
        twval v;
        const char* text;
    };
    // The int64 2^53 + 1 is printed through a double and so ends in 2. The BigInt's parts count in
    // units of 10^9 with the lowest first: 5 + 1 * 10^9, with 0 in the last field making it
    // negative. Unset and raw pointers print a placeholder instead of raising.
    const Case cases[] = {
        {BoxDouble(-0.0), "0"},
        {BoxDouble(NAN), "NaN"},
        {BoxDouble(-kInf), "-Infinity"},
        {BoxDouble(0.5), "0.5"},
        {BoxDouble(100), "100"},
        {BoxInt32(-5), "-5"},
        {BoxInt64((1ll << 53) + 1), "9007199254740992"},
        {kUndefined, "undefined"},
        {kNull, "null"},
        {kTrue, "true"},
        {kUnset, "[[unknown]]"},
        {BoxPtr(nullptr), "[[unknown]]"},
        {BoxBigInt(BigIntValue{{5, 1}, 0}), "-1000000005"},
    };
    for (const Case& c : cases) EXPECT_STREQ(JS_ToString(c.v)->Text(), c.text) << c.text;
    twval s = S("same");
    // Compares leaf pointers: a string must come back as itself, not as a copy with equal text.
    EXPECT_EQ(JS_ToString(s), ValueToStringLeaf(s));
    EXPECT_EQ(Raised([] { JS_ToString(BoxSymbol(1, "d")); }), "Cannot coerce Symbol to String");
}

TEST(IntegerConversions, Table) {
    struct Case {
        double x;
        int64_t integer;
        int32_t i32;
        uint32_t u32;
    };
    // The 64-bit column saturates while the 32-bit ones wrap modulo 2^32: 4294967301 is 2^32 + 5
    // and gives 5, and 3000000000 - 4294967296 gives -1294967296 as a signed value. NaN and the
    // infinities wrap to 0.
    const Case cases[] = {
        {4294967301.0, 4294967301, 5, 5},
        {-1, -1, -1, 4294967295u},
        {2147483648.0, 2147483648, INT32_MIN, 2147483648u},
        {3000000000.0, 3000000000, static_cast<int32_t>(3000000000u - 4294967296ll), 3000000000u},
        {-2.7, -2, -2, 4294967294u},
        {NAN, 0, 0, 0},
        {kInf, INT64_MAX, 0, 0},
        {-kInf, INT64_MIN, 0, 0},
        {1e300, INT64_MAX, 0, 0},
    };
    for (const Case& c : cases) {
        twval v = BoxDouble(c.x);
        EXPECT_EQ(JS_ToInteger(v), c.integer) << c.x;
        EXPECT_EQ(JS_ToInt32(v), c.i32) << c.x;
        EXPECT_EQ(JS_ToUint32(v), c.u32) << c.x;
        EXPECT_EQ(JS_ToInt32Trunc(v), c.u32) << c.x;
    }
    // Only the low 16 bits are compared, whatever the bits above them hold: 65537 is 65536 + 1,
    // which leaves 1.
    EXPECT_EQ(JS_ToUint16(BoxDouble(65537)) & 0xffff, 1u);
}

TEST(IntegerConversions, Uint8Clamp) {
    struct Case {
        double x;
        uint8_t value;
    };
    // Halves round to the even neighbour, so 1.5 and 2.5 both give 2 and 254.5 stays 254. Values
    // outside 0 to 255 are clamped, and NaN gives 0.
    const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {254.5, 254}, {300, 255}, {-3, 0}, {NAN, 0}, {3.7, 4}};
    for (const Case& c : cases) EXPECT_EQ(JS_ToUint8Clamp(BoxDouble(c.x)), c.value) << c.x;
}

TEST(IntegerConversions, IndexAndLength) {
    EXPECT_EQ(ValueDouble(JS_ToIndex(kUndefined)), 0.0);
    // The range check comes after truncation: -0.5 becomes 0 and is accepted, while -1 raises. At
    // the top 2^53 is refused, as the largest index is 2^53 - 1.
    EXPECT_EQ(ValueDouble(JS_ToIndex(BoxDouble(-0.5))), 0.0);
    EXPECT_EQ(ValueDouble(JS_ToIndex(BoxDouble(7.9))), 7.0);
    EXPECT_EQ(Raised([] { JS_ToIndex(BoxDouble(-1)); }), "ES2020 7.1.22.2.b");
    EXPECT_EQ(Raised([] { JS_ToIndex(BoxDouble(9007199254740992.0)); }), "ES2020 7.1.22.2.d");
    EXPECT_EQ(Raised([] { JS_ToIndex(BoxDouble(kInf)); }), "ES2020 7.1.22.2.d");
    EXPECT_EQ(Raised([] { JS_ToIndex(BoxDouble(-kInf)); }), "ES2020 7.1.22.2.b");
    EXPECT_EQ(JS_ClampToLength(-5), 0);
    EXPECT_EQ(JS_ClampToLength(10), 10);
    EXPECT_EQ(JS_ClampToLength(INT64_MAX), 9007199254740991);
}

TEST(ValueTests, IsInteger) {
    EXPECT_TRUE(JS_IsInteger(BoxDouble(1e300)));
    EXPECT_FALSE(JS_IsInteger(BoxDouble(0.5)));
    EXPECT_FALSE(JS_IsInteger(BoxDouble(NAN)));
    EXPECT_FALSE(JS_IsInteger(BoxDouble(kInf)));
    // A numeric string is not converted first, unlike in JS_ToNumberIsNaN below, which turns "x"
    // into NaN before testing it.
    EXPECT_FALSE(JS_IsInteger(S("1")));
    EXPECT_TRUE(JS_IsInteger(BoxInt32(4)));
    EXPECT_TRUE(JS_ToNumberIsNaN(S("x")));
}

TEST(ValueTests, CanonicalNumericIndexString) {
    struct Case {
        const char* text;
        double value;
        bool defined;
    };
    // A text qualifies when turning it into a number and back gives the same text: "01" comes back
    // as "1" and "1e21" as "1e+21", so both give undefined.
    const Case cases[] = {{"1", 1, true},   {"1.5", 1.5, true}, {"01", 0, false},         {"1.0", 0, false},
                          {"-0", 0, false}, {"NaN", NAN, true}, {"Infinity", kInf, true}, {"1e21", 0, false}};
    for (const Case& c : cases) {
        twval r = JS_CanonicalNumericIndexString(S(c.text));
        if (!c.defined) {
            EXPECT_EQ(r, kUndefined) << c.text;
        } else {
            ExpectNumber(ValueDouble(r), c.value, c.text);
        }
    }
}

TEST(ValueTests, InternalSlotsAndCoercible) {
    VXObjectBase* o = VXObjectBase::Create();
    uint32_t slot = InternAtom("[[MapData]]");
    // Internal slots are properties under a bracketed atom, so setting that property on a plain
    // object is enough to pass the check further down.
    EXPECT_EQ(Raised([&] { JS_RequireInternalSlot(BoxObject(o), slot); }), "ES2020 9.1.15 - 2");
    EXPECT_EQ(Raised([&] { JS_RequireInternalSlot(BoxInt32(1), slot); }), "ES2020 9.1.15 - 1");
    o->SetPropertyByAtom(slot, kTrue);
    EXPECT_TRUE(JS_RequireInternalSlot(BoxObject(o), slot));
    for (twval v : {kUnset, kNull, kUndefined})
        EXPECT_EQ(Raised([&] { JS_RequireObjectCoercible(v); }), "ES2020 7.2.1 - Could not convert to an Object");
    EXPECT_EQ(JS_RequireObjectCoercible(BoxInt32(1)), BoxInt32(1));
}

TEST(ValueTests, CallableAndGetByName) {
    CScriptRef* f = Fn(ReturnSeven);
    EXPECT_TRUE(JS_IsCallable(BoxObject(f)));
    EXPECT_FALSE(JS_IsCallable(BoxObject(VXObjectBase::Create())));
    // The same function boxed as a leaf is not callable; the value's kind decides, not just what
    // it points to.
    EXPECT_FALSE(JS_IsCallable(BoxLeaf(f)));
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("present", BoxInt32(1));
    EXPECT_EQ(JS_GetByName(o, "present"), BoxInt32(1));
    // Reading an unknown name must not intern it, which the next line confirms. The test therefore
    // needs a name that nothing else in the process interns.
    EXPECT_EQ(JS_GetByName(o, "never-interned-name-91e2"), kUndefined);
    EXPECT_EQ(LookupAtom("never-interned-name-91e2"), std::nullopt);
}

TEST(ToObject, Kinds) {
    VXObjectBase* o = VXObjectBase::Create();
    EXPECT_EQ(F_JS_ToObject(BoxObject(o)), o);
    VXObjectBase* n = F_JS_ToObject(BoxDouble(2));
    // The wrapper keeps the primitive in a bracketed slot. An object, by contrast, comes back as
    // the same pointer with no wrapper made.
    EXPECT_EQ(n->GetPropertyByName("[[NumberData]]"), BoxDouble(2));
    EXPECT_EQ(F_JS_ToObject(kTrue)->GetPropertyByName("[[BooleanData]]"), kTrue);
    EXPECT_EQ(Raised([] { F_JS_ToObject(kNull); }), "cannot coerce undefined or null value into object");
    EXPECT_EQ(Raised([] { F_JS_ToObject(kUnset); }), "unhandled type (10) for F_JS_ToObject");
}

TEST(StrictEquality, Table) {
    VXObjectBase* a = VXObjectBase::Create();
    CScriptRef* f = Fn(ReturnSeven);
    struct Case {
        twval x, y;
        bool equal;
    };
    // The int64 2^60 + 1 would round to 2^60 as a double, so equality with that double must be
    // decided without such rounding. Symbols compare by their id, here 4, and not by their
    // description.
    const Case cases[] = {
        {BoxInt32(1), BoxDouble(1.0), true},
        {BoxDouble(1.0), BoxInt32(1), true},
        {BoxInt32(1), S("1"), false},
        {BoxDouble(NAN), BoxDouble(NAN), false},
        {BoxDouble(0.0), BoxDouble(-0.0), true},
        {BoxObject(a), BoxObject(VXObjectBase::Create()), false},
        {BoxObject(a), BoxObject(a), true},
        {S("ab"), S("ab"), true},
        {kNull, kUndefined, false},
        {kUndefined, kUndefined, true},
        {BoxInt64(1ll << 60), BoxDouble(1152921504606846976.0), true},
        {BoxInt64((1ll << 60) + 1), BoxDouble(1152921504606846976.0), false},
        {BoxObject(f), BoxObject(CScriptRef::Clone(f)), true},  // clones run the same code
        {BoxSymbol(4, "a"), BoxSymbol(4, "b"), true},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(JS_IsStrictlyEqual(cases[i].x, cases[i].y), cases[i].equal) << i;
}

}  // namespace
