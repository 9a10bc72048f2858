/*
 * Checks the String.prototype members that take a pattern, both when the pattern is plain text and
 * when it is an object that does the work through a symbol method. The members are called through
 * their native entry point, and results are compared as text or as lists of text. A recording
 * callback keeps what it was last given in static fields, so each scenario has to create a fresh
 * recorder before the call it wants to observe. Offsets and pieces are counted in bytes, not
 * characters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScriptText.h"
#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Raised;
using tw::test::strings::Str;
using tw::test::strings::Text;

namespace {

twval Member(const char* name) { return gIntrinsics.stringPrototype->GetPropertyByName(name); }

// Calls the native entry directly, so a null or undefined `this` reaches the member as it is.
twval Call(const char* name, twval self, std::vector<twval> args = {}) {
    // The cast holds only for members implemented as native functions, whose code field is the
    // entry point. The function value itself is passed as the second argument, as that signature
    // requires.
    twval function = Member(name);
    CScriptRef* f = ValueToFunction(function);
    return reinterpret_cast<NativeFunction>(f->code)(self, function, static_cast<int32_t>(args.size()), args.data());
}

twval Get(const twval& o, const char* name) { return UnsetToUndefined(ExpectObject(o, "object")->OpGetByName(name)); }

std::vector<std::string> Elements(const twval& v) {
    std::vector<std::string> out;
    VXArray* a = ValueAs<VXArray>(v);
    // Match results may come as an object and not as a bare array, so both shapes are accepted.
    // Anything else becomes a placeholder that fails the comparison.
    if (!a) {
        // A match array is read through its wrapper object.
        VXObjectBase* o = ValueToObjectOrNull(v);
        if (!o) return {"<not an array>"};
        const int64_t n = static_cast<int64_t>(JS_ToNumber(Get(v, "length")));
        // The temporary string made for the index lives until the end of the full expression, so
        // its c_str() stays valid during the lookup.
        for (int64_t i = 0; i < n; i++) out.push_back(Text(Get(v, std::to_string(i).c_str())));
        return out;
    }
    for (uint64_t i = 0; i < a->Length(); i++) out.push_back(Text(a->Get(i)));
    return out;
}

// Both arguments are always passed, so the default is an empty flags text rather than a missing
// one. Both are C strings, so a pattern given here cannot contain a zero byte.
twval NewRegExp(const char* pattern, const char* flags = "") {
    twval ctor = CurrentThread().globalObject->GetPropertyByName("RegExp");
    twval args[2] = {BoxCString(pattern), BoxCString(flags)};
    return JS_Construct(ctor, ctor, 2, args);
}

// A native function that records its `this` and arguments as texts and returns the fixed result.
struct Recorder {
    // Static because the callback must be a plain function pointer and cannot capture anything.
    // All recorders therefore share one list, and texts from repeated calls pile up in it until
    // the next Make clears it.
    static inline std::vector<std::string> seen;
    static inline twval self = kUndefined;
    static twval Make(twval result) {
        static twval fixed;
        // Assigned apart from the declaration, because a static local's initializer runs just once
        // and later calls would keep the first result. It also means that recorders made earlier
        // return the newest value too.
        fixed = result;
        seen.clear();
        return BoxObject(NewNativeFunction(
            [](twval s, twval, int32_t argc, twval* argv) {
                self = s;
                for (int32_t i = 0; i < argc; i++) seen.push_back(Text(argv[i]));
                return fixed;
            },
            0, false, "recorder"));
    }
};

TEST(StringPatterns, Registration) {
    struct Expected {
        const char* name;
        uint32_t length;
    };
    for (const Expected& e : {Expected{"match", 1}, {"matchAll", 1}, {"replace", 2}, {"search", 1}, {"split", 2}}) {
        CScriptRef* f = ValueToFunction(Member(e.name));
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_EQ(f->argumentCount, e.length) << e.name;
        // Only the low three attribute bits are compared; the others are left open.
        EXPECT_EQ(gIntrinsics.stringPrototype->GetOwnPropertyRecord(InternAtom(e.name)).attributes & 0x07, 0x06)
            << e.name;
    }
    // They come between localeCompare and the members after slice, in the built-in's order.
    std::vector<std::string> names;
    for (uint32_t atom : gIntrinsics.stringPrototype->OwnAtoms())
        if (!AtomIsSymbol(atom)) names.push_back(AtomName(atom));
    // Symbol keys were skipped above, so they cannot break up the run of names. The two assertions
    // ensure that the name exists and that eight entries follow from it, which keeps the range
    // below inside the list.
    auto at = std::find(names.begin(), names.end(), "localeCompare");
    ASSERT_NE(at, names.end());
    ASSERT_GE(names.end() - at, 8);
    EXPECT_EQ(std::vector<std::string>(at, at + 8),
              (std::vector<std::string>{"localeCompare", "match", "matchAll", "replace", "search", "slice", "split",
                                        "substring"}));
}

TEST(StringPatterns, MatchSearchAndMatchAllBuildARegExpFromText) {
    twval m = Call("match", Str("abc"), {Str("b")});
    EXPECT_EQ(Elements(m), std::vector<std::string>{"b"});
    EXPECT_EQ(Get(m, "index"), BoxInt32(1));
    // The text is a pattern, not a literal.
    EXPECT_EQ(Elements(Call("match", Str("a1b22"), {Str("\\d+")})), std::vector<std::string>{"1"});
    EXPECT_EQ(Call("match", Str("abc"), {Str("z")}), kNull);
    // With no argument the pattern is empty. It matches at the start, so the result is one empty
    // text and not null.
    EXPECT_EQ(Elements(Call("match", Str("abc"))), std::vector<std::string>{""});
    // Byte offsets: "é" takes two bytes.
    EXPECT_EQ(Call("search", Str("\xc3\xa9" "b"), {Str("b")}), BoxInt32(2));
    EXPECT_EQ(Call("search", Str("abc"), {Str("x")}), BoxInt32(-1));

    twval iterator = Call("matchAll", Str("a1 a2"), {Str("a(\\d)")});
    // Given text, matchAll builds its expression with the g flag, which is what lets the loop
    // below find both matches instead of stopping after the first.
    EXPECT_EQ(Text(ExpectObject(iterator, "object")->GetPropertyByName("[[IteratingRegExp]]")), "/a(\\d)/g");
    std::vector<std::string> found;
    for (int guard = 0; guard < 5; guard++) {
        twval step = InvokeFunction(iterator, Get(iterator, "next"), 0, nullptr);
        if (Get(step, "done") == kTrue) break;
        found.push_back(Text(Get(Get(step, "value"), "1")));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"1", "2"}));
}

TEST(StringPatterns, RegExpPatternsDoTheWork) {
    // A global match gives every whole match.
    EXPECT_EQ(Elements(Call("match", Str("a1 b a2"), {NewRegExp("a.", "g")})), (std::vector<std::string>{"a1", "a2"}));
    // search starts from 0 and leaves lastIndex as it was.
    twval rx = NewRegExp("c", "g");
    // From byte 3 the next "c" would be at 5, so the result 2 shows that the stored position is
    // ignored, and the 3 read afterwards shows that it is put back.
    ExpectObject(rx, "object")->OpSetByName("lastIndex", BoxInt32(3));
    EXPECT_EQ(Call("search", Str("abcabc"), {rx}), BoxInt32(2));
    EXPECT_EQ(Get(rx, "lastIndex"), BoxInt32(3));
    // "$10" is group 10 only when the match has eleven or more entries.
    EXPECT_EQ(Text(Call("replace", Str("ab"), {NewRegExp("(a)"), Str("[$10]")})), "[a0]b");
    // The ten groups cover "abcdefghij", which is replaced by group 10, "j". The "k" was not part
    // of the match and stays, giving "jk".
    EXPECT_EQ(Text(Call("replace", Str("abcdefghijk"), {NewRegExp("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"), Str("$10")})),
              "jk");
    EXPECT_EQ(Text(Call("replace", Str("a-b-c"), {NewRegExp("-", "g"), Str("+")})), "a+b+c");
    // An undefined limit means none; a capture group's text joins the pieces.
    EXPECT_EQ(Elements(Call("split", Str("a,b"), {NewRegExp(",")})), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Elements(Call("split", Str("a1b2c"), {NewRegExp("(\\d)")})),
              (std::vector<std::string>{"a", "1", "b", "2", "c"}));
    // The limit counts pieces of the result, so the third piece, "c", is dropped.
    EXPECT_EQ(Elements(Call("split", Str("a1b2c"), {NewRegExp("\\d"), BoxInt32(2)})),
              (std::vector<std::string>{"a", "b"}));
}

TEST(StringPatterns, AnyObjectWithTheSymbolMethodIsOfferedTheWork) {
    twval receiver = Str("text");
    VXObjectBase* pattern = OrdinaryObjectCreate();
    // This array and the next run in parallel, and the loop relies on their order: positions 2 and
    // 4 must stay replace and split, the two that hand on the extra argument 7.
    const uint32_t symbols[] = {gSymbols.match, gSymbols.matchAll, gSymbols.replace, gSymbols.search, gSymbols.split};
    const char* members[] = {"match", "matchAll", "replace", "search", "split"};
    for (int i = 0; i < 5; i++) {
        // Making the recorder inside the loop clears the list and sets a new result, so each round
        // sees just its own call. The result must come back unchanged, which is checked by having
        // each method return its own name.
        pattern->SetPropertyByAtom(symbols[i], Recorder::Make(BoxCString(members[i])));
        twval result = Call(members[i], receiver, {BoxObject(pattern), BoxInt32(7)});
        EXPECT_EQ(Text(result), members[i]);
        EXPECT_EQ(Recorder::self, BoxObject(pattern)) << members[i];
        // The receiver comes as it was; replace and split pass their second argument on.
        std::vector<std::string> expected = {"text"};
        if (i == 2 || i == 4) expected.push_back("7");
        EXPECT_EQ(Recorder::seen, expected) << members[i];
    }
    // A symbol property that is not callable raises.
    pattern->SetPropertyByAtom(gSymbols.replace, BoxInt32(1));
    // Any error will do here; the check is only that the call does not pass quietly over the bad
    // property.
    EXPECT_NE(Raised([&] { Call("replace", receiver, {BoxObject(pattern), Str("x")}); }), "<no error>");
}

TEST(StringPatterns, ReplaceText) {
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    };
    // For "b" in "abc", "$`" inserts the text before the match, giving a + a + c, and "$'" the
    // text after it, giving a + c + c. An empty search text is found at position 0, so the
    // replacement goes in front. "$1" and "$0" stay as written, unlike in a replace with a regular
    // expression.
    const Case cases[] = {
        {"abc", "x", "-", "abc"},
        {"abc", "", "-", "-abc"},
        {"", "", "-", ""},
        {"abcb", "b", "[$&]", "a[b]cb"},  // only the first occurrence
        {"abc", "b", "$$", "a$c"},
        {"abc", "b", "$`", "aac"},
        {"abc", "b", "$'", "acc"},
        {"abc", "b", "$1$0", "a$1$0c"},  // a text search has no groups
        {"abc", "b", "x$", "ax$c"},
        {"abc", "b", "$x", "a$xc"},
        {"\xc3\xa9" "b\xc3\xa9", "\xc3\xa9", "e", "eb\xc3\xa9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Call("replace", Str(c.text), {Str(c.search), Str(c.replacement)})), c.expected)
            << c.text << " " << c.search << " " << c.replacement;
    // A zero byte is ordinary text on both sides.
    EXPECT_EQ(Text(Call("replace", Str(std::string("a\0b", 3)), {Str("b"), Str("x")})), std::string("a\0x", 3));
    EXPECT_EQ(Text(Call("replace", Str(std::string("a\0b", 3)), {Str(std::string("\0", 1)), Str("-")})), "a-b");
    // Undefined as a search text is the text "undefined".
    EXPECT_EQ(Text(Call("replace", Str("is undefined"), {kUndefined, Str("set")})), "is set");
}

TEST(StringPatterns, ReplaceWithAFunction) {
    twval f = Recorder::Make(BoxCString("X"));
    EXPECT_EQ(Text(Call("replace", Str("abc"), {Str("b"), f})), "aXc");
    // A text search has no groups, so the function gets exactly the match, its offset and the
    // whole text. Its `this` is the global object.
    EXPECT_EQ(Recorder::seen, (std::vector<std::string>{"b", "1", "abc"}));
    EXPECT_EQ(Recorder::self, BoxObject(CurrentThread().globalObject));
    // The offset counts bytes; the result goes through ToString.
    f = Recorder::Make(BoxInt32(5));
    EXPECT_EQ(Text(Call("replace", Str("\xc3\xa9" "b"), {Str("b"), f})), "\xc3\xa9" "5");
    EXPECT_EQ(Recorder::seen, (std::vector<std::string>{"b", "2", "\xc3\xa9" "b"}));
    // Not found: the function is not called.
    f = Recorder::Make(BoxCString("X"));
    EXPECT_EQ(Text(Call("replace", Str("abc"), {Str("z"), f})), "abc");
    // Meaningful only because Make emptied the list just before; otherwise the values of the
    // previous call would still be in it.
    EXPECT_TRUE(Recorder::seen.empty());
}

TEST(StringPatterns, SplitText) {
    // The text is a std::string, not a C string, so that a row can hold a zero byte.
    struct Case {
        std::string text;
        twval separator;
        twval limit;
        std::vector<std::string> expected;
    };
    // A separator at either edge leaves an empty piece there, so "abc" split by itself gives two.
    // One longer than the text is never found and leaves the text whole. An empty text gives one
    // empty piece, or none if the separator is empty too. The limit 4294967297 is 2^32 + 1 and
    // wraps to 1, so just "a" is kept.
    const Case cases[] = {
        {"a,b,,c", Str(","), kUndefined, {"a", "b", "", "c"}},
        {"a,b,,c", Str(","), BoxInt32(2), {"a", "b"}},
        {"a,b", Str(","), BoxInt32(0), {}},
        {"a,b", kUndefined, kUndefined, {"a,b"}},
        {"", Str(","), kUndefined, {""}},
        {"", Str(""), kUndefined, {}},
        {"abc", Str(""), kUndefined, {"a", "b", "c"}},
        {",a,", Str(","), kUndefined, {"", "a", ""}},
        {"a::b::", Str("::"), kUndefined, {"a", "b", ""}},
        {"abc", Str("abc"), kUndefined, {"", ""}},
        {"ab", Str("abc"), kUndefined, {"ab"}},
        // An empty separator cuts a two-byte character into its bytes.
        {"\xc3\xa9", Str(""), kUndefined, {"\xc3", "\xa9"}},
        {std::string("a\0b", 3), Str(std::string("\0", 1)), kUndefined, {"a", "b"}},
        // The limit goes through ToUint32: -1 is no limit.
        {"a,b,c", Str(","), BoxInt32(-1), {"a", "b", "c"}},
        {"a,b,c", Str(","), BoxDouble(4294967297.0), {"a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Elements(Call("split", Str(c.text), {c.separator, c.limit})), c.expected) << c.text;
    EXPECT_EQ(Elements(Call("split", Str("a b"), {Str(" ")})), (std::vector<std::string>{"a", "b"}));
    // A missing separator, like an undefined one, makes no cut, and the text comes back as a
    // single piece.
    EXPECT_EQ(Elements(Call("split", Str("ab"))), std::vector<std::string>{"ab"});
    // Numbers are text too.
    EXPECT_EQ(Elements(Call("split", BoxInt32(102), {BoxInt32(0)})), (std::vector<std::string>{"1", "2"}));
}

TEST(StringPatterns, ThisChecks) {
    // The helper used here reports these errors by message alone, with no error name in front.
    // Replace and split refuse null and undefined, and split refuses a boolean as well, although
    // it accepts the number 102 above.
    EXPECT_EQ(Raised([] { Call("replace", kNull, {Str("a"), Str("b")}); }), "NoMessage");
    EXPECT_EQ(Raised([] { Call("split", kUndefined, {Str(",")}); }), "NoMessage");
    EXPECT_EQ(Raised([] { Call("split", kTrue); }), "NoMessage");
    // match and search convert any `this` to text.
    EXPECT_EQ(Call("search", kNull, {Str("ul")}), BoxInt32(1));
    // The receiver becomes the text "true", in which "u." matches "ue". In the same way null was
    // searched as "null", with "ul" at byte 1.
    EXPECT_EQ(Elements(Call("match", kTrue, {Str("u.")})), std::vector<std::string>{"ue"});
}

}  // namespace
