// Malformed UTF-8 through every String member, the UTF-16 helpers, trimming and RegExp: nothing may
// read outside the text (AddressSanitizer watches), and every call either returns or raises a
// script error. Texts are mutated from valid ones with a fixed seed, so a failure repeats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ScriptText.h"
#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/HeldValues.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Raised;
using tw::test::strings::Str;

namespace {

const char* const kPieces[] = {"a", "b", " ", ",", "\t", "1", "\xc3\xa9", "\xd0\x96", "\xe2\x82\xac", "\xe3\x80\x80",
                               "\xf0\x9f\x98\x80", "\xef\xbb\xbf"};

// A malformed change at a random place: a cut, a flipped bit, a stray continuation byte, a lone
// surrogate as three bytes, a zero byte, an over-long form or a byte UTF-8 never uses.
void Mutate(std::string& s, std::mt19937& rng) {
    auto at = [&](size_t extra) { return std::uniform_int_distribution<size_t>(0, s.size() - 1 + extra)(rng); };
    auto byte = [&](int lo, int hi) { return static_cast<char>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
        case 0: s.resize(at(0)); break;
        case 1: s[at(0)] ^= static_cast<char>(1 << std::uniform_int_distribution<int>(0, 7)(rng)); break;
        case 2: s.insert(at(1), 1, byte(0x80, 0xbf)); break;
        case 3: s.insert(at(1), std::string{'\xed', byte(0xa0, 0xbf), byte(0x80, 0xbf)}); break;
        case 4: s.insert(at(1), 1, '\0'); break;
        case 5: s.insert(at(1), "\xc0\x80"); break;
        default: s.insert(at(1), 1, byte(0xf5, 0xff)); break;
    }
    if (s.empty()) s = "\xf0";
}

std::string FuzzText(std::mt19937& rng) {
    std::string s;
    // Long enough that the text lives on the heap, where a read past its end is caught.
    const size_t length = std::uniform_int_distribution<size_t>(16, 48)(rng);
    while (s.size() < length) s += kPieces[std::uniform_int_distribution<size_t>(0, std::size(kPieces) - 1)(rng)];
    for (int n = std::uniform_int_distribution<int>(1, 3)(rng); n > 0; n--) Mutate(s, rng);
    return s;
}

twval NewRegExp(const twval& pattern, const char* flags) {
    twval ctor = CurrentThread().globalObject->GetPropertyByName("RegExp");
    twval args[2] = {pattern, BoxCString(flags)};
    return JS_Construct(ctor, ctor, 2, args);
}

// Runs f; a script error is an acceptable answer to bad input.
template <class F>
void Survive(F f) {
    try {
        f();
    } catch (const ScriptException&) {
    }
}

// The text exactly as long as it is, terminator included, in its own heap block.
std::unique_ptr<char[]> ExactCopy(const std::string& s) {
    std::unique_ptr<char[]> copy(new char[s.size() + 1]);
    std::memcpy(copy.get(), s.data(), s.size() + 1);
    return copy;
}

TEST(StringFuzz, MalformedUtf8ThroughTheHelpers) {
    std::mt19937 rng(20260515);
    for (int round = 0; round < 2000; round++) {
        const std::string s = FuzzText(rng);
        std::unique_ptr<char[]> text = ExactCopy(s);
        const int64_t length = Utf16Length(text.get());
        C_UTF16String units(text.get());
        EXPECT_EQ(units.count, length);
        for (int64_t i = -1; i <= length; i++) {
            const uint16_t unit = Utf16UnitAt(text.get(), i);
            EXPECT_EQ(unit, i >= 0 && i < length ? units.units[i] : 0);
        }
        const int32_t from = std::uniform_int_distribution<int32_t>(-2, units.count + 2)(rng);
        const int32_t n = std::uniform_int_distribution<int32_t>(-2, units.count + 2)(rng);
        JS_ToString(units.SubstringToUtf8(std::max(from, 0), std::min(n, units.count - std::max(from, 0))));
        JS_ToString(Utf16ToUtf8(units.units, units.count, true));
        for (int32_t flags = 1; flags <= 3; flags++) {
            VXString* trimmed = JS_ToString(TrimUtf8(text.get(), flags));
            EXPECT_LE(trimmed->Length(), std::strlen(text.get()));
        }
    }
}

TEST(StringFuzz, MalformedUtf8ThroughEveryMember) {
    std::mt19937 rng(7);
    VXObjectBase* prototype = gIntrinsics.stringPrototype;
    std::vector<twval> members;
    for (uint32_t atom : prototype->OwnAtoms()) {
        twval v = prototype->GetPropertyByAtom(atom);
        if (ValueToFunction(v)) members.push_back(v);
    }
    ASSERT_GE(members.size(), 30u);
    for (int round = 0; round < 150; round++) {
        twval subject = Str(FuzzText(rng));
        twval other = Str(FuzzText(rng));
        twval pool[] = {other,           BoxInt32(0),    BoxInt32(1),    BoxInt32(-1),
                        BoxInt32(3),     BoxDouble(2.5), BoxDouble(NAN), BoxInt32(40),
                        kUndefined,      BoxCString(""), BoxCString("a"), BoxCString("NFD"),
                        BoxCString("$&$`$'$1"), kUndefined};
        Survive([&] { pool[13] = NewRegExp(BoxCString("[a\\x{e9}]|\\s"), round % 2 ? "g" : ""); });
        HeldValues held(pool, std::size(pool));
        twval keep[2] = {subject, other};
        HeldValues heldTexts(keep, 2);
        for (const twval& member : members) {
            for (int call = 0; call < 3; call++) {
                twval args[2] = {pool[std::uniform_int_distribution<size_t>(0, std::size(pool) - 1)(rng)],
                                 pool[std::uniform_int_distribution<size_t>(0, std::size(pool) - 1)(rng)]};
                const int32_t argc = std::uniform_int_distribution<int32_t>(0, 2)(rng);
                Survive([&] {
                    twval result = InvokeFunction(subject, member, argc, args);
                    // An iterator is walked to its end.
                    VXObjectBase* o = ValueToObjectOrNull(result);
                    twval next = o ? UnsetToUndefined(o->OpGetByName("next")) : kUndefined;
                    for (int guard = 0; ValueToFunction(next) && guard < 200; guard++) {
                        twval step = InvokeFunction(result, next, 0, nullptr);
                        if (ExpectObject(step, "step")->OpGetByName("done") == kTrue) break;
                    }
                });
            }
        }
        // The String object's index properties read the same text.
        VXObjectBase* wrapper = F_JS_ToObject(subject);
        MaterializeIfStringObject(wrapper);
        for (uint32_t atom : wrapper->OwnAtoms()) wrapper->OpGet(atom);
    }
}

TEST(StringFuzz, MalformedUtf8ThroughRegExp) {
    std::mt19937 rng(99);
    const char* patterns[] = {"a", "", ".", "(.)(b)?", "\\w+", "[^a]", "\\s*", "$", "(?:)"};
    for (int round = 0; round < 300; round++) {
        twval texts[3] = {Str(FuzzText(rng)), kUndefined, kUndefined};
        HeldValues held(texts, 3);
        const bool fuzzPattern = round % 5 == 0;
        const char* flags = round % 3 == 0 ? "g" : round % 3 == 1 ? "y" : "";
        Survive([&] {
            texts[1] = NewRegExp(fuzzPattern ? Str(FuzzText(rng))
                                             : BoxCString(patterns[static_cast<size_t>(round) % std::size(patterns)]),
                                 flags);
        });
        if (texts[1] == kUndefined) continue;
        VXObjectBase* rx = ExpectObject(texts[1], "rx");
        const int64_t length = static_cast<int64_t>(ValueToStringLeaf(texts[0])->Length());
        rx->OpSetByName("lastIndex", BoxInt32(static_cast<int32_t>(std::uniform_int_distribution<int64_t>(0, length)(rng))));
        twval args[2] = {texts[0], BoxCString("<$&$1>")};
        for (uint32_t symbol : {gSymbols.match, gSymbols.matchAll, gSymbols.replace, gSymbols.search, gSymbols.split})
            Survive([&] { InvokeFunction(texts[1], rx->OpGet(symbol), 2, args); });
        Survive([&] { InvokeFunction(texts[1], rx->OpGetByName("exec"), 1, args); });
        Survive([&] { InvokeFunction(texts[1], rx->OpGetByName("test"), 1, args); });
    }
}

// The listed limits end promptly, with an error where the result cannot be built.
TEST(StringFuzz, LimitsEndPromptly) {
    auto call = [](const char* text, const char* name, std::vector<twval> args) {
        twval member = gIntrinsics.stringPrototype->GetPropertyByName(name);
        return InvokeFunction(BoxCString(text), member, static_cast<int32_t>(args.size()), args.data());
    };
    EXPECT_EQ(Raised([&] { call("ab", "repeat", {BoxDouble(1073741824.0)}); }), "Invalid string length");
    EXPECT_EQ(Raised([&] { call("ab", "padStart", {BoxDouble(1099511627776.0)}); }), "Invalid string length");

    // A catastrophically backtracking pattern through the String members gives up as no match.
    const std::string runaway = std::string(40, 'a') + "!";
    twval subject = Str(runaway);
    twval rx = NewRegExp(BoxCString("(a+)+b"), "g");
    twval held[2] = {subject, rx};
    HeldValues hold(held, 2);
    EXPECT_EQ(InvokeFunction(subject, gIntrinsics.stringPrototype->GetPropertyByName("match"), 1, &rx), kNull);
    EXPECT_EQ(InvokeFunction(subject, gIntrinsics.stringPrototype->GetPropertyByName("search"), 1, &rx), BoxInt32(-1));
    twval splitArgs[1] = {rx};
    VXArray* pieces = ValueAs<VXArray>(
        InvokeFunction(subject, gIntrinsics.stringPrototype->GetPropertyByName("split"), 1, splitArgs));
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(pieces->Length(), 1u);
}

}  // namespace
