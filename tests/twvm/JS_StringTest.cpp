/*
 * Checks string support from the UTF-8 and UTF-16 conversion helpers up to String objects, the
 * string iterator, the String constructor and the prototype members. Text is held as UTF-8 bytes
 * while most positions count UTF-16 units, so many cases use a character that takes two units and
 * expect a lone half of it as a three-byte sequence. Members are looked up on the shared
 * intrinsics or the global object, called through their native entry, and their results turned
 * back into bytes for comparison. Both objects belong to the running thread and must exist before
 * the first test.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Assembler.h"
#include "Thrown.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/ThreadContext.h"
#include "twvm/VMInstructions.h"

using namespace tw;
using tw::test::Raised;

namespace {

CScriptRef* StringConstructor() { return ValueToFunction(CurrentThread().globalObject->GetPropertyByName("String")); }

// Calls the native entry directly, so a null or undefined `this` reaches the member as it is.
twval Call(twval function, twval self, std::vector<twval> args = {}) {
    // The function value is passed along as the second argument because the native entry expects
    // it there. The argument array belongs to the by-value vector, so its pointer holds just for
    // this call.
    CScriptRef* f = ValueToFunction(function);
    return reinterpret_cast<NativeFunction>(f->code)(self, function, static_cast<int32_t>(args.size()), args.data());
}

twval Member(const char* name) { return gIntrinsics.stringPrototype->GetPropertyByName(name); }
twval Static(const char* name) { return StringConstructor()->GetPropertyByName(name); }
twval Str(const char* s) { return BoxCString(s); }
twval Num(double d) { return BoxDouble(d); }

// The member called on a string receiver.
twval On(const char* text, const char* name, std::vector<twval> args = {}) { return Call(Member(name), Str(text), args); }
// Copies by length rather than up to the first zero byte, so a result such as "A\0B" is compared
// in full.
std::string Text(const twval& v) {
    VXString* s = JS_ToString(v);
    return std::string(s->Text(), s->Length());
}
double Number(const twval& v) { return JS_ToNumber(v); }

// Four bytes in UTF-8 and two units in UTF-16: 0x1F600 - 0x10000 is 0xF600, whose upper ten bits
// give 0xD800 + 0x3D = 0xD83D and lower ten 0xDC00 + 0x200 = 0xDE00. Written alone, the halves
// become ED A0 BD and ED B8 80, the bytes expected throughout the tests below.
const char* const kGrin = "\xF0\x9F\x98\x80";  // U+1F600

TEST(StringData, Utf16UnitsOfMixedText) {
    const std::string text = std::string("a") + kGrin + "\xD0\x96";  // a, U+1F600, U+0416
    // Seven bytes (1 + 4 + 2) become four units (1 + 2 + 1).
    C_UTF16String units(text.c_str());
    ASSERT_EQ(units.count, 4);
    EXPECT_EQ(units.units[0], 'a');
    EXPECT_EQ(units.units[1], 0xD83D);
    EXPECT_EQ(units.units[2], 0xDE00);
    EXPECT_EQ(units.units[3], 0x416);
    // The buffer holds a zero unit after the counted ones, so reading at index count is allowed.
    EXPECT_EQ(units.units[4], 0);
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(Utf16UnitAt(text.c_str(), i), units.units[i]);
    // Positions at the end, far past it and before the start read as 0 instead of failing.
    EXPECT_EQ(Utf16UnitAt(text.c_str(), 4), 0);
    EXPECT_EQ(Utf16UnitAt(text.c_str(), 100), 0);
    EXPECT_EQ(Utf16UnitAt(text.c_str(), -1), 0);
    // The arguments are a start and a count, both in units. Taking units 1 and 2 joins the halves
    // into one four-byte sequence again, while unit 2 alone keeps its three-byte form.
    EXPECT_EQ(Text(units.SubstringToUtf8(1, 2)), kGrin);
    EXPECT_EQ(Text(units.SubstringToUtf8(2, 1)), "\xED\xB8\x80");  // the lone low surrogate
    EXPECT_EQ(Text(units.SubstringToUtf8(1, 0)), "");
}

TEST(StringData, Utf16ToUtf8PairsAndLoneSurrogates) {
    const uint16_t pair[] = {0xD83D, 0xDE00};
    EXPECT_EQ(Text(Utf16ToUtf8(pair, 2, true)), kGrin);
    const uint16_t highThenA[] = {0xD83D, 'A'};
    // A high surrogate followed by something other than a low one is written by itself, and the
    // next unit is kept. The literal is split because "\xBDA" would be read as one longer hex
    // escape.
    EXPECT_EQ(Text(Utf16ToUtf8(highThenA, 2, true)), "\xED\xA0\xBD" "A");
    const uint16_t withZero[] = {'A', 0, 'B'};
    // The last argument decides what a zero unit does: with true it is written like other units,
    // with false the text ends before it. The expected text needs its explicit length, as a plain
    // literal would stop at the zero.
    EXPECT_EQ(Text(Utf16ToUtf8(withZero, 3, true)), std::string("A\0B", 3));
    EXPECT_EQ(Text(Utf16ToUtf8(withZero, 3, false)), "A");
}

TEST(StringData, TrimFlags) {
    const char* text = " \t\xC2\xA0" "a b\xE3\x80\x80";  // space, tab, U+00A0, "a b", U+3000
    // The flags are bits: 1 trims the start, 2 trims the end, and 3 does both.
    EXPECT_EQ(Text(TrimUtf8(text, 3)), "a b");
    EXPECT_EQ(Text(TrimUtf8(text, 1)), "a b\xE3\x80\x80");
    EXPECT_EQ(Text(TrimUtf8(text, 2)), " \t\xC2\xA0" "a b");
    // Text made up of white space alone trims to nothing, and U+FEFF counts as white space.
    EXPECT_EQ(Text(TrimUtf8(" \n\xEF\xBB\xBF", 3)), "");
    // Bytes that are not UTF-8 stay as they are between the trimmed ends.
    EXPECT_EQ(Text(TrimUtf8("  a\xFF" "b\x80 ", 3)), "a\xFF" "b\x80");
    // The line separator U+2028 is white space, the zero-width space U+200B is not.
    EXPECT_TRUE(JS_IsWhiteSpace(0x2028));
    EXPECT_FALSE(JS_IsWhiteSpace(0x200B));
}

// Bytes that are not UTF-8 must be walked without reading past the terminator.
TEST(StringData, MalformedUtf8IsWalkedSafely) {
    // Covers sequences cut short, continuation bytes without a lead, bytes that cannot occur in
    // UTF-8, an encoded surrogate, a zero byte inside the text and a value just past U+10FFFF (F4
    // 90 80 80 is 0x110000).
    std::vector<std::string> inputs = {"\xF0\x9F\x98", "\xE3\x80", "\xC2", "\x80\x80\xBF", "\xFF\xFE\xF8", "\xED\xA0\x80",
                                       std::string("a\0b", 3), "\xF4\x90\x80\x80"};
    // Bit flips of a mixed text.
    const std::string base = std::string("x\xD0\x96") + kGrin + "\xE3\x80\x80y";
    // The base text has 11 bytes, so this adds 88 inputs to the 8 above. Flipping the top bit of
    // an 0x80 byte gives a zero byte, which ends the text early.
    for (size_t i = 0; i < base.size(); i++)
        for (int bit = 0; bit < 8; bit++) {
            std::string flipped = base;
            flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
            inputs.push_back(flipped);
        }
    const char* const members[] = {"charAt", "charCodeAt", "codePointAt", "indexOf", "lastIndexOf", "slice",
                                   "substring", "toLowerCase", "toUpperCase", "normalize", "trim", "padStart",
                                   "includes", "startsWith", "endsWith", "repeat", "concat", "localeCompare"};
    for (const std::string& in : inputs) {
        // A copy of exactly the input's bytes, so ASan sees any read past them.
        const size_t cut = std::min(in.size(), std::strlen(in.c_str()));
        std::vector<char> exact(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(cut));
        exact.push_back('\0');
        C_UTF16String units(exact.data());
        EXPECT_LE(units.count, static_cast<int32_t>(exact.size()) * 2);
        // Runs from -1 up to and including the count, so the positions just outside both ends are
        // read too. The result is ignored, as the point here is which bytes are touched.
        for (int32_t i = -1; i <= units.count; i++) Utf16UnitAt(exact.data(), i);
        TrimUtf8(exact.data(), 3);
        units.SubstringToUtf8(0, units.count);
        const twval s = BoxStdString(std::string(in));
        // One argument list serves all the members, so a number may stand where a text is expected
        // and a stray continuation byte may be the second argument. With two arguments normalize
        // composes as it does with none, so the 1 is not refused as a form name.
        for (const char* m : members) Call(Member(m), s, {Num(1), Str("\x80")});
        VXObjectBase* o = F_JS_ToObject(s);
        std::vector<twval> keys;
        o->OpOwnPropertyKeys(keys);
        // The count comes from the copy cut at the first zero byte, so the String object's length
        // must end there as well: 1 for "a\0b".
        EXPECT_EQ(Number(o->OpGetByName("length")), units.count);
    }
}

TEST(StringObject, IndexPropertiesAndLength) {
    const std::string text = std::string("a") + kGrin;
    // Repeats the checks on a fresh object with and without listing its keys first, so that
    // lookups cannot come to depend on a listing having run before them.
    for (bool listKeysFirst : {false, true}) {
        VXObjectBase* o = F_JS_ToObject(BoxCString(text.c_str()));
        EXPECT_EQ(o->prototype, BoxObject(gIntrinsics.stringPrototype));
        if (listKeysFirst) {
            std::vector<twval> keys;
            o->OpOwnPropertyKeys(keys);
            // Three units give the keys 0, 1 and 2, followed by length.
            ASSERT_EQ(keys.size(), 4u);
            const char* expected[] = {"0", "1", "2", "length"};
            for (size_t i = 0; i < 4; i++) EXPECT_EQ(Text(keys[i]), expected[i]);
        }
        const PropertyDescriptor length = o->OpGetOwnPropertyByName("length");
        EXPECT_EQ(Number(length.value), 3);
        // The attributes of length differ from those of an index property, 0x71 below, in the
        // lowest bit alone.
        EXPECT_EQ(length.attributes, 0x70);
        const PropertyDescriptor first = o->OpGetOwnProperty(InternAtom("0"));
        EXPECT_EQ(Text(first.value), "a");
        EXPECT_EQ(first.attributes, 0x71);
        EXPECT_EQ(Text(o->OpGetByName("1")), "\xED\xA0\xBD");
        EXPECT_EQ(Text(o->OpGetByName("2")), "\xED\xB8\x80");
        // Index 3 equals the unit count, so it is the first one without a property.
        EXPECT_TRUE(o->OpGetOwnProperty(InternAtom("3")).absent);
        // Read-only and fixed.
        EXPECT_FALSE(o->OpSetByName("0", Str("z")));
        // A refused delete is reported as a false value and a refused set or define as a false
        // result; none of them raises. The two reads that follow make sure the refused changes
        // left no trace.
        EXPECT_EQ(o->OpDeleteByName("1"), kFalse);
        EXPECT_FALSE(o->OpDefineOwnPropertyByName("length", BoxInt32(9), kAttrDefault));
        EXPECT_EQ(Text(o->OpGetByName("0")), "a");
        EXPECT_EQ(Number(o->OpGetByName("length")), 3);
    }
}

TEST(StringObject, EmptyAndConstructed) {
    CScriptRef* ctor = StringConstructor();
    // Calls the construct hook directly with no arguments, which gives an object around the empty
    // text whose sole own key is length.
    const twval made = ctor->constructHook(BoxObject(ctor), BoxObject(ctor), 0, nullptr);
    VXObjectBase* o = ValueToObjectOrNull(made);
    ASSERT_NE(o, nullptr);
    std::vector<twval> keys;
    o->OpOwnPropertyKeys(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(Text(keys[0]), "length");
    EXPECT_EQ(Number(o->OpGetByName("length")), 0);
    EXPECT_EQ(Text(Call(Member("valueOf"), made)), "");
    // The constructor converts its argument to text before wrapping it, so the number 12 reads
    // back as "12".
    twval arg = BoxInt32(12);
    const twval twelve = ctor->constructHook(BoxObject(ctor), BoxObject(ctor), 1, &arg);
    EXPECT_EQ(Text(Call(Member("toString"), twelve)), "12");
    // Compares the function values themselves: both names must lead to the same function, not to
    // two that act alike.
    EXPECT_EQ(Member("toString"), Member("valueOf"));
    EXPECT_EQ(Member("toUpperCase"), Member("toLocaleUpperCase"));
}

// A String object's unit data goes with the object: ASan's leak check sees it otherwise.
TEST(StringObject, UnitDataIsFreedWithTheObject) {
    VXStringObject* o = static_cast<VXStringObject*>(F_JS_ToObject(BoxCString("hello")));
    // Makes sure the unit data exists before the delete; otherwise the test could pass without
    // having anything to free.
    o->Materialize();
    ASSERT_NE(o->utf16, nullptr);
    // The internal property holds the same pointer as the field, so it refers to the object's data
    // and is not a second copy.
    EXPECT_EQ(o->GetPropertyByName("[[PrimitiveValue_UTF16]]"), BoxPtr(o->utf16));
    // Deletes through the base type, so the unit data is released only if destruction reaches the
    // derived class. The object must not be used after this.
    delete static_cast<VXObjectBase*>(o);
}

TEST(StringObject, AddedPropertiesListAfterTheIndices) {
    VXObjectBase* o = F_JS_ToObject(BoxCString("ab"));
    o->OpSetByName("extra", BoxInt32(7));
    std::vector<twval> keys;
    o->OpOwnPropertyKeys(keys);
    std::string listed;
    for (const twval& k : keys) listed += Text(k) + ",";
    // Indices come first, then length, then added names. An added property gets the default
    // attributes, unlike the fixed ones.
    EXPECT_EQ(listed, "0,1,length,extra,");
    EXPECT_EQ(o->OpGetByName("extra"), BoxInt32(7));
    EXPECT_EQ(o->OpGetOwnProperty(InternAtom("extra")).attributes, kAttrDefault);
}

TEST(StringObject, NonExtensibleStillListsIndices) {
    VXObjectBase* o = F_JS_ToObject(BoxCString("ab"));
    EXPECT_TRUE(o->OpPreventExtensions());
    std::vector<twval> keys;
    o->OpOwnPropertyKeys(keys);
    // The keys are 0, 1 and length. Indices must be listed even when the object can no longer take
    // new properties.
    EXPECT_EQ(keys.size(), 3u);
}

TEST(StringIterator, WalksUnitsAndStaysDone) {
    const std::string text = std::string("a") + kGrin + "b";
    // The iterator method is stored under a symbol, so it is looked up by atom rather than by
    // name.
    const twval iterator = Call(gIntrinsics.stringPrototype->GetPropertyByAtom(gSymbols.iterator), Str(text.c_str()));
    VXObjectBase* it = ValueToObjectOrNull(iterator);
    ASSERT_NE(it, nullptr);
    const twval next = it->OpGetByName("next");
    // The walk goes unit by unit, so the two halves of the pair arrive as separate values.
    const char* expected[] = {"a", "\xED\xA0\xBD", "\xED\xB8\x80", "b"};
    for (const char* e : expected) {
        VXObjectBase* r = ValueToObjectOrNull(Call(next, iterator));
        EXPECT_EQ(r->OpGetByName("done"), kFalse);
        EXPECT_EQ(Text(r->OpGetByName("value")), e);
    }
    // Asks twice after the end, since a finished iterator must keep answering done with an
    // undefined value.
    for (int i = 0; i < 2; i++) {
        VXObjectBase* r = ValueToObjectOrNull(Call(next, iterator));
        EXPECT_EQ(r->OpGetByName("done"), kTrue);
        EXPECT_EQ(r->OpGetByName("value"), kUndefined);
    }
    // The index moves on with finished calls too: four units plus two calls past the end make 6.
    EXPECT_EQ(Number(it->GetPropertyByName("[[StringNextIndex]]")), 6);
    EXPECT_EQ(Raised([&] { Call(next, Num(1)); }), "expected object");
    EXPECT_EQ(ValueToObjectOrNull(gIntrinsics.stringIteratorPrototype->prototype), gIntrinsics.iteratorPrototype);
}

TEST(StringConstructor, CallAndStatics) {
    const twval string = BoxObject(StringConstructor());
    // The argument count decides here: no argument gives the empty text, while an explicit
    // undefined gives "undefined".
    EXPECT_EQ(Text(Call(string, kUndefined)), "");
    EXPECT_EQ(Text(Call(string, kUndefined, {kUndefined})), "undefined");
    EXPECT_EQ(Text(Call(string, kUndefined, {Num(1.5)})), "1.5");
    // A symbol is written through the value-text routine, where ToString would raise.
    const twval symbol = BoxSymbol(InternAtom("@@Symbol@@string-test"), "tag");
    EXPECT_EQ(Raised([&] { Call(string, kUndefined, {symbol}); }), "<no error>");
    EXPECT_EQ(Raised([&] { Call(Member("concat"), Str("a"), {symbol}); }), "Cannot coerce Symbol to String");

    const twval fromCharCode = Static("fromCharCode");
    // Neighbouring halves given as separate arguments are joined into one four-byte character.
    EXPECT_EQ(Text(Call(fromCharCode, kUndefined, {Num(0xD83D), Num(0xDE00)})), kGrin);
    EXPECT_EQ(Text(Call(fromCharCode, kUndefined, {Num(0xD83D)})), "\xED\xA0\xBD");
    const twval withZero = Call(fromCharCode, kUndefined, {Num(0x41), Num(0), Num(0x42)});
    EXPECT_EQ(Text(withZero), std::string("A\0B", 3));
    // Arguments are reduced to 16 bits: 0x10041 becomes 0x41, which is "A".
    EXPECT_EQ(Text(Call(fromCharCode, kUndefined, {Num(0x10041)})), "A");
    EXPECT_EQ(Text(Call(fromCharCode, kUndefined)), "");

    const twval fromCodePoint = Static("fromCodePoint");
    EXPECT_EQ(Text(Call(fromCodePoint, kUndefined, {Num(0x1F600), Num(0x416)})), std::string(kGrin) + "\xD0\x96");
    // A zero code point ends the result, whereas fromCharCode above keeps the zero and the text
    // after it.
    EXPECT_EQ(Text(Call(fromCodePoint, kUndefined, {Num(0x41), Num(0), Num(0x42)})), "A");
    // A number with a fraction and NaN fail the integer check (5.c) before the range check (5.d),
    // which refuses -1 and 0x110000, one past the largest code point.
    EXPECT_EQ(Raised([&] { Call(fromCodePoint, kUndefined, {Num(1.5)}); }), "ES2020 - 21.1.2.2 - 5.c");
    EXPECT_EQ(Raised([&] { Call(fromCodePoint, kUndefined, {Num(NAN)}); }), "ES2020 - 21.1.2.2 - 5.c");
    EXPECT_EQ(Raised([&] { Call(fromCodePoint, kUndefined, {Num(-1)}); }), "ES2020 - 21.1.2.2 - 5.d");
    EXPECT_EQ(Raised([&] { Call(fromCodePoint, kUndefined, {Num(0x110000)}); }), "ES2020 - 21.1.2.2 - 5.d");
}

TEST(StringConstructor, Raw) {
    VXObjectBase* raw = OrdinaryObjectCreate();
    raw->SetPropertyByName("0", Str("a"));
    raw->SetPropertyByName("1", Str("b"));
    raw->SetPropertyByName("2", Str("c"));
    raw->SetPropertyByName("length", BoxInt32(3));
    VXObjectBase* cooked = OrdinaryObjectCreate();
    cooked->SetObjectPropertyByName("raw", raw);
    // Each substitution goes between two pieces, so three pieces take at most two. When one is
    // missing, as in the next call, the pieces simply follow each other.
    EXPECT_EQ(Text(Call(Static("raw"), kUndefined, {BoxObject(cooked), Num(1), Num(2)})), "a1b2c");
    EXPECT_EQ(Text(Call(Static("raw"), kUndefined, {BoxObject(cooked), Num(1)})), "a1bc");
    // The length property decides how many pieces are read: at 0 the result is empty although the
    // pieces are still there.
    raw->SetPropertyByName("length", BoxInt32(0));
    EXPECT_EQ(Text(Call(Static("raw"), kUndefined, {BoxObject(cooked), Num(1)})), "");
}

TEST(StringMembers, UnitPositions) {
    // The cases keep pointers into this string, so it has to outlive them.
    const std::string grin = std::string("a") + kGrin;
    struct Case {
        const char* text;
        const char* member;
        std::vector<twval> args;
        const char* expected;
    };
    // A negative slice position counts from the end: -2 on five units starts at 3. slice gives an
    // empty text when the start lies after the end, while substring swaps the two, so 4 and 1 give
    // units 1 to 3, and treats a negative position as 0.
    const Case cases[] = {
        {"abc", "charAt", {Num(1)}, "b"},
        {"abc", "charAt", {Num(-1)}, ""},
        {"abc", "charAt", {Num(3)}, ""},
        {"abcde", "slice", {Num(-2)}, "de"},
        {"abcde", "slice", {Num(1), Num(-1)}, "bcd"},
        {"abcde", "slice", {Num(3), Num(1)}, ""},
        {"abcde", "slice", {}, "abcde"},
        {"abcde", "substring", {Num(4), Num(1)}, "bcd"},
        {"abcde", "substring", {Num(1), Num(4)}, "bcd"},
        {"abcde", "substring", {Num(-3)}, "abcde"},
        {grin.c_str(), "slice", {Num(1)}, kGrin},
        {grin.c_str(), "charAt", {Num(2)}, "\xED\xB8\x80"},
        {"ab", "concat", {Num(1), Str("c")}, "ab1c"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(On(c.text, c.member, c.args)), c.expected) << c.member << " " << c.text;

    EXPECT_EQ(Number(On("abc", "charCodeAt", {Num(1)})), 'b');
    // Past the end charCodeAt gives NaN, but codePointAt gives undefined.
    EXPECT_TRUE(std::isnan(Number(On("abc", "charCodeAt", {Num(3)}))));
    EXPECT_EQ(On("abc", "codePointAt", {Num(3)}), kUndefined);
    // codePointAt returns the single unit at the position, so the start of a pair reads as 0xD83D
    // and not as 0x1F600.
    EXPECT_EQ(Number(On(grin.c_str(), "codePointAt", {Num(1)})), 0xD83D);
    EXPECT_EQ(Number(On(grin.c_str(), "charCodeAt", {Num(2)})), 0xDE00);
}

TEST(StringMembers, Searching) {
    struct Case {
        const char* text;
        const char* member;
        std::vector<twval> args;
        double expected;
    };
    // In units the pairs lie at 0-1 and 3-4 and the letters at 2 and 5, which are the positions
    // expected for "b" below.
    const std::string grin = std::string(kGrin) + "b" + kGrin + "b";
    // An empty search text is found at the start position after clamping it to the text: 10
    // becomes 3 and -4 becomes 0. lastIndexOf instead answers -1 for an empty text at position -1.
    // A NaN position makes it search from the end, as if none were given.
    const Case cases[] = {
        {"abcabc", "indexOf", {Str("c")}, 2},
        {"abcabc", "indexOf", {Str("c"), Num(3)}, 5},
        {"abcabc", "indexOf", {Str("x")}, -1},
        {"abc", "indexOf", {Str(""), Num(10)}, 3},
        {"abc", "indexOf", {Str(""), Num(-4)}, 0},
        {"abc", "indexOf", {Str("c"), Num(5)}, -1},
        {grin.c_str(), "indexOf", {Str("b")}, 2},
        {grin.c_str(), "indexOf", {Str("\xED\xB8\x80")}, 1},  // a lone low surrogate finds the pair's half
        {"abcabc", "lastIndexOf", {Str("c")}, 5},
        {"abcabc", "lastIndexOf", {Str("c"), Num(4)}, 2},
        {"abcabc", "lastIndexOf", {Str("c"), Num(NAN)}, 5},
        {"abc", "lastIndexOf", {Str(""), Num(-1)}, -1},
        {"abc", "lastIndexOf", {Str("")}, 3},
        {grin.c_str(), "lastIndexOf", {Str("b")}, 5},
        {"abc", "localeCompare", {Str("abd")}, -1},
        {"abc", "localeCompare", {Str("abc")}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Number(On(c.text, c.member, c.args)), c.expected) << c.member << " " << c.text;

    // Kept apart from the cases above because these members answer with a boolean, which must
    // match exactly and not merely convert to the same number. Their positions differ as well: in
    // "éx" the x is at byte 2, though it is unit 1.
    struct BoolCase {
        const char* text;
        const char* member;
        std::vector<twval> args;
        bool expected;
    };
    // Positions count bytes: "é" is two.
    const BoolCase bools[] = {
        {"abc", "startsWith", {Str("ab")}, true},
        {"abc", "startsWith", {Str("bc"), Num(1)}, true},
        {"abc", "startsWith", {Str("bc"), Num(9)}, false},
        {"\xC3\xA9x", "startsWith", {Str("x"), Num(2)}, true},
        {"abc", "endsWith", {Str("bc")}, true},
        {"abc", "endsWith", {Str("ab"), Num(2)}, true},
        {"abc", "endsWith", {Str("abcd")}, false},
        {"\xC3\xA9x", "endsWith", {Str("\xC3\xA9"), Num(2)}, true},
        {"abcabc", "includes", {Str("ca")}, true},
        {"abcabc", "includes", {Str("ab"), Num(4)}, false},
        {"abc", "includes", {Str("")}, true},
    };
    for (const BoolCase& c : bools) EXPECT_EQ(On(c.text, c.member, c.args), BoxBool(c.expected)) << c.member;
}

TEST(StringMembers, CaseTrimNormalize) {
    // Latin, Cyrillic (Ж), Greek (Σ), digits and a letter without case (中).
    EXPECT_EQ(Text(On("ab\xD0\xB6\xCF\x83" "1\xE4\xB8\xAD", "toUpperCase")), "AB\xD0\x96\xCE\xA3" "1\xE4\xB8\xAD");
    // The literals are split before the digit, since "\x83" followed directly by 1 would be read
    // as one hex escape.
    EXPECT_EQ(Text(On("AB\xD0\x96\xCE\xA3" "1\xE4\xB8\xAD", "toLowerCase")), "ab\xD0\xB6\xCF\x83" "1\xE4\xB8\xAD");
    EXPECT_EQ(Text(On("  x y \t", "trim")), "x y");
    EXPECT_EQ(Text(On("  x ", "trimStart")), "x ");
    EXPECT_EQ(Text(On("  x ", "trimEnd")), "  x");
    // U+0065 U+0301 composes to U+00E9 and back.
    EXPECT_EQ(Text(On("e\xCC\x81", "normalize")), "\xC3\xA9");
    EXPECT_EQ(Text(On("\xC3\xA9", "normalize", {Str("NFD")})), "e\xCC\x81");
    // The single character U+FB01 is a ligature, which only the compatibility forms take apart
    // into "f" and "i".
    EXPECT_EQ(Text(On("\xEF\xAC\x81", "normalize", {Str("NFKC")})), "fi");
    // The form name counts only when it is the sole argument; with two, the text is composed as by
    // default.
    EXPECT_EQ(Text(On("e\xCC\x81", "normalize", {Str("NFD"), Str("x")})), "\xC3\xA9");
    // An explicit undefined is refused as a form name, although leaving the argument out selects
    // the default.
    EXPECT_EQ(Raised([] { On("a", "normalize", {kUndefined}); }),
              "ES2020 - 21.1.3.13 - 5 - Must be one of \"NFC\", \"NFD\", \"NFKC\", or \"NFKD\"");
}

TEST(StringMembers, PaddingAndRepeat) {
    // Four places are missing, which "ab" fills exactly twice. In the next case three are missing,
    // so the last copy of the filler is cut to "a".
    EXPECT_EQ(Text(On("x", "padStart", {Num(5), Str("ab")})), "ababx");
    EXPECT_EQ(Text(On("x", "padEnd", {Num(4), Str("ab")})), "xaba");
    EXPECT_EQ(Text(On("ab", "padEnd", {Num(4)})), "ab  ");
    // A target below the present length returns the text as it is, and so does an empty filler,
    // which could not make up the difference.
    EXPECT_EQ(Text(On("abc", "padStart", {Num(2)})), "abc");
    EXPECT_EQ(Text(On("ab", "padStart", {Num(5), Str("")})), "ab");
    EXPECT_EQ(Text(On("ab", "repeat", {Num(3)})), "ababab");
    // Negative and infinite counts give the empty text here instead of raising.
    for (double n : {-1.0, 0.0, double(INFINITY), double(NAN)}) EXPECT_EQ(Text(On("ab", "repeat", {Num(n)})), "");
    // An empty text stays empty whatever the count, so the size limit does not come into play.
    EXPECT_EQ(Text(On("", "repeat", {Num(1e12)})), "");
    // Sizes beyond the string limit raise instead of wrapping around in 32 bits.
    EXPECT_EQ(Raised([] { On("ab", "repeat", {Num(1 << 30)}); }), "Invalid string length");
    // Each number here would look harmless once cut to 32 bits: 2 * (2^31 + 1) leaves 2, 2^40
    // leaves 0, and 2^32 + 2 leaves 2, the length "ab" already has.
    EXPECT_EQ(Raised([] { On("ab", "repeat", {Num(2147483649.0)}); }), "Invalid string length");
    EXPECT_EQ(Raised([] { On("ab", "padStart", {Num(1099511627776.0)}); }), "Invalid string length");
    EXPECT_EQ(Raised([] { On("ab", "padEnd", {Num(4294967298.0)}); }), "Invalid string length");
}

// Joining strings stops at the same size as repeat: +, template joins (the add instruction), the
// Kel add routine, the language's + and concat raise instead of building a text past 2^30 bytes.
TEST(StringMembers, JoinsPastTheLimitRaiseRangeError) {
    // One text just over half the limit: any two of it are too long. Its zero bytes are the pages
    // of an untouched mapping, so only the leaf's copy takes memory.
    const size_t half = VXString::kMaxLength / 2 + 1;
    void* zeros = mmap(nullptr, half, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    madvise(zeros, half, MADV_HUGEPAGE);  // read through the huge zero page: fewer faults
    // The root is registered with the address of this local, so it must be released before the
    // test returns. It keeps the text reachable while the joins below run.
    twval big = kUndefined;
    RootValue(&big, BoxLeaf(VXString::FromBytes(static_cast<const char*>(zeros), half)));
    munmap(zeros, half);

    tw::test::Assembler add(5);
    // Loads the text into slot 3, adds the slot to itself into slot 4 and returns that, so the
    // join is made by the instruction and not by a direct call.
    add.LoadConst(3, big).Abc(kOpAdd, 4, 3, 3).Return(4);
    const twval added = BoxObject(add.Function("add"));
    // Gives the error's name together with its text, so a join that raises the right message with
    // the wrong kind of error is noticed. A thrown value without a string name shows as "?".
    auto errorOf = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const ScriptException& e) {
            VXObjectBase* o = ValueToObjectOrNull(e.value);
            const twval name = o ? o->GetPropertyByName("name") : kUndefined;
            return (ValueIsString(name) ? std::string(ValueCString(name)) : "?") + ": " + tw::test::ThrownText(e.value);
        }
        return "<no error>";
    };
    // The functions capture the text and the assembled function by reference, so they have to run
    // before the root is released.
    const std::pair<const char*, std::function<void()>> joins[] = {
        {"add instruction", [&] { InvokeFunction(kUndefined, added, 0, nullptr); }},
        {"Kel add", [&] { DoAdd(big, big); }},
        {"language add", [&] { NumericAdd(big, big); }},
        {"concat", [&] { Call(Member("concat"), Str("x"), {big, big}); }},
    };
    for (const auto& [what, join] : joins) EXPECT_EQ(errorOf(join), "RangeError: Invalid string length") << what;
    ReleaseRootedValue(&big);
}

TEST(StringMembers, ThisChecks) {
    // The trim members name themselves in the error for a null or undefined receiver, while charAt
    // raises "NoMessage" for null. A boolean receiver gives "NoMessage" for trim too.
    EXPECT_EQ(Raised([] { Call(Member("trim"), kNull); }),
              "Object.prototype.trim could not convert NULL or undefined to an Object");
    EXPECT_EQ(Raised([] { Call(Member("trimStart"), kUndefined); }),
              "Object.prototype.trimStart could not convert NULL or undefined to an Object");
    EXPECT_EQ(Raised([] { Call(Member("trimEnd"), kNull); }),
              "Object.prototype.trimEnd could not convert NULL or undefined to an Object");
    for (const char* m : {"trim", "charAt", "indexOf", "slice", "toUpperCase", "concat"})
        EXPECT_EQ(Raised([&] { Call(Member(m), kTrue); }), "NoMessage") << m;
    EXPECT_EQ(Raised([] { Call(Member("charAt"), kNull); }), "NoMessage");
    // Numbers are turned into text.
    EXPECT_EQ(Text(Call(Member("charAt"), Num(42), {Num(1)})), "2");
    // toString does not convert its receiver: a number is refused, though charAt above accepts
    // one.
    EXPECT_EQ(Raised([] { Call(Member("toString"), Num(1)); }), "expected object");
    // A RegExp (an object whose Symbol.match is true) is refused as a search text.
    VXObjectBase* pattern = OrdinaryObjectCreate();
    // Setting this one property is enough to be taken for a RegExp, so no real one is needed. The
    // three members raise the same text.
    pattern->SetPropertyByAtom(gSymbols.match, kTrue);
    for (const char* m : {"startsWith", "endsWith", "includes"})
        EXPECT_EQ(Raised([&] { On("abc", m, {BoxObject(pattern)}); }), "ES2020 - 21.1.3.6 - 4") << m;
}

}  // namespace
