/*
 * Drives the RegExp built-in the way a script would: expressions are built through the global
 * constructor, and their methods are reached by property name or by symbol. Small helpers turn
 * results, arrays and thrown errors into plain text, so expectations compare strings. Offsets are
 * byte offsets into UTF-8 text. Much of what is checked hangs on the lastIndex property, which
 * exec, replace, search and matchAll read or write in different ways, so the order of calls on one
 * expression matters within a test. Two tests also share static state with native callbacks.
 */
#include <gtest/gtest.h>

#include <pcre.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptText.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_RegExp.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::strings::Str;
using tw::test::strings::Text;

namespace {

twval RegExpConstructor() { return CurrentThread().globalObject->GetPropertyByName("RegExp"); }

// Without flags just one argument is passed, so the constructor sees a missing argument and not an
// empty string. The pattern is a std::string so that it can carry zero bytes, which a C string
// would cut off.
twval New(const std::string& pattern, const char* flags = nullptr) {
    std::vector<twval> args = {Str(pattern)};
    if (flags) args.push_back(BoxCString(flags));
    twval ctor = RegExpConstructor();
    return JS_Construct(ctor, ctor, static_cast<int32_t>(args.size()), args.data());
}

twval Get(const twval& o, const char* name) { return UnsetToUndefined(ExpectObject(o, "object")->OpGetByName(name)); }

// The arguments are taken by value because the callee wants a pointer to writable values; the copy
// lives until the call returns.
twval CallMethod(const twval& self, const char* name, std::vector<twval> args = {}) {
    return InvokeFunction(self, Get(self, name), static_cast<int32_t>(args.size()), args.data());
}

twval CallSymbol(const twval& self, uint32_t symbol, std::vector<twval> args = {}) {
    twval method = UnsetToUndefined(ExpectObject(self, "object")->OpGet(symbol));
    return InvokeFunction(self, method, static_cast<int32_t>(args.size()), args.data());
}

// The elements of an array value as texts.
std::vector<std::string> Elements(const twval& v) {
    std::vector<std::string> out;
    // A value that is not an array becomes a one-element placeholder, so a wrong result shows up
    // as a failed comparison with readable text instead of a null dereference.
    VXArray* a = ValueAs<VXArray>(v);
    if (!a) return {"<not an array>"};
    for (uint64_t i = 0; i < a->Length(); i++) out.push_back(Text(a->Get(i)));
    return out;
}

// A thrown error as "<name>: <message>", a thrown string as it is.
std::string Raised(const std::function<void()>& f) {
    // Catches script exceptions alone; another C++ exception passes through to the test framework.
    // A run without a throw gives "<no error>", so a comparison with an expected error text also
    // fails when nothing was raised.
    try {
        f();
    } catch (const ScriptException& e) {
        VXObjectBase* o = ValueToObjectOrNull(e.value);
        if (!o) return ValueIsString(e.value) ? ValueCString(e.value) : "<odd throw>";
        return Text(o->OpGetByName("name")) + ": " + Text(o->OpGetByName("message"));
    }
    return "<no error>";
}

int32_t LastIndex(const twval& rx) { return static_cast<int32_t>(JS_ToNumber(Get(rx, "lastIndex"))); }

void SetLastIndex(const twval& rx, int32_t i) { ExpectObject(rx, "object")->OpSetByName("lastIndex", BoxInt32(i)); }

TEST(RegExpBuiltin, ConstructsWithOwnPropertiesAndFlags) {
    // The flags are given out of order on purpose of the later checks: "flags" and toString must
    // report them in the fixed order gimsuy, whatever order the constructor received.
    twval rx = New("a+", "ysgimu");
    VXObjectBase* o = ValueToObjectOrNull(rx);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->prototype, Get(RegExpConstructor(), "prototype"));
    // The comparison is exact, so an added, missing or moved own property fails the test. The
    // bracketed names are ordinary atoms here and are listed by OwnAtoms along with lastIndex.
    const std::vector<std::string> order = {"lastIndex",      "[[OriginalSource]]", "[[OriginalFlags]]",
                                            "[[RegExpMatcher]]", "[[GlobalFlag]]",     "[[IgnoreCaseFlag]]",
                                            "[[MultilineFlag]]", "[[DotAllFlag]]",     "[[UnicodeFlag]]",
                                            "[[StickyFlag]]"};
    std::vector<std::string> names;
    for (uint32_t atom : o->OwnAtoms()) names.push_back(AtomName(atom));
    EXPECT_EQ(names, order);
    EXPECT_EQ(o->GetOwnPropertyRecord(InternAtom("lastIndex")).attributes, 0x74);
    EXPECT_EQ(o->GetPropertyByName("lastIndex"), BoxInt32(0));
    EXPECT_EQ(Text(Get(rx, "flags")), "gimsuy");
    EXPECT_EQ(Text(Get(rx, "source")), "a+");
    EXPECT_EQ(Text(CallMethod(rx, "toString")), "/a+/gimsuy");
    for (const char* flag : {"global", "ignoreCase", "multiline", "dotAll", "sticky", "unicode"})
        EXPECT_EQ(Get(rx, flag), kTrue) << flag;
    EXPECT_EQ(Get(New("x"), "global"), kFalse);
    EXPECT_EQ(Text(CallMethod(New(""), "toString")), "//");
}

TEST(RegExpBuiltin, RefusesBadFlagsAndPatterns) {
    // Covers a letter repeated side by side, an unknown letter, a repeat with another flag between
    // ("gig"), and a wrong case. Flags are case-sensitive, so "G" is as bad as "x".
    for (const char* flags : {"gg", "x", "gig", "G"})
        EXPECT_EQ(Raised([&] { New("a", flags); }), "SyntaxError: malformed flags in RegExp") << flags;
    const char* error = nullptr;
    int offset = 0;
    // The expected message is taken from the PCRE library itself, so the test does not depend on
    // its wording. A failed compile returns null, which leaves nothing to free, and the assertion
    // on error keeps the string concatenation below from reading a null pointer.
    EXPECT_EQ(pcre_compile("(", PCRE_UTF8 | PCRE_JAVASCRIPT_COMPAT, &error, &offset, nullptr), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Raised([] { New("("); }), std::string("SyntaxError: ") + error);
}

TEST(RegExpBuiltin, CallWithoutNewReturnsTheSameRegExp) {
    twval ctor = RegExpConstructor();
    twval rx = New("b+", "i");
    twval args[2] = {rx, BoxCString("g")};
    twval global = BoxObject(CurrentThread().globalObject);
    // With a count of 1 the second array entry is ignored, and a plain call hands back the very
    // same object. With a count of 2 the new flags replace the old ones rather than join them:
    // /b+/i with "g" gives /b+/g. Using new with one argument copies both source and flags.
    EXPECT_EQ(InvokeFunction(global, ctor, 1, args), rx);
    twval made = InvokeFunction(global, ctor, 2, args);
    EXPECT_NE(made, rx);
    EXPECT_EQ(Text(CallMethod(made, "toString")), "/b+/g");
    EXPECT_EQ(Text(CallMethod(JS_Construct(ctor, ctor, 1, args), "toString")), "/b+/i");
}

TEST(RegExpBuiltin, FlagGettersOnPrototypeAndPlainObjects) {
    // The getters tell two receivers without regex data apart: the prototype itself reads as
    // undefined, while another object that merely inherits from it raises a TypeError.
    twval proto = Get(RegExpConstructor(), "prototype");
    EXPECT_EQ(Get(proto, "global"), kUndefined);
    EXPECT_EQ(Get(proto, "source"), kUndefined);
    VXObjectBase* plain = OrdinaryObjectCreate();
    plain->SetPrototypeRaw(proto);
    EXPECT_EQ(Raised([&] { Get(BoxObject(plain), "sticky"); }), "TypeError: NoMessage");
}

TEST(RegExpBuiltin, ExecGivesByteOffsetsAndTheMatchArray) {
    twval rx = New("b");
    twval m = CallMethod(rx, "exec", {BoxCString("abc")});
    EXPECT_EQ(Get(m, "index"), BoxInt32(1));
    EXPECT_EQ(Text(Get(m, "input")), "abc");
    EXPECT_EQ(Get(m, "groups"), kUndefined);
    // "é" takes two bytes.
    m = CallMethod(rx, "exec", {Str("\xc3\xa9" "b")});
    EXPECT_EQ(Get(m, "index"), BoxInt32(2));

    // Properties come in the order index, input, groups, then the elements.
    twval groups = CallMethod(New("(a)(x)?(c)?"), "exec", {BoxCString("zab")});
    std::vector<std::string> names;
    for (uint32_t atom : ExpectObject(groups, "object")->OwnAtoms()) names.push_back(AtomName(atom));
    // Must be an assertion that stops the test, since the range built next would otherwise run
    // past the end of a shorter list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"index", "input", "groups"}));
    // Groups 2 and 3 take no part in the match and no later group is set, so they read as
    // undefined. PCRE's return count ends at the highest group that was set, here group 1. The
    // next check has the unset group before a set one.
    EXPECT_EQ(Elements(groups), (std::vector<std::string>{"a", "a", "<undefined>", "<undefined>"}));
    // An unset group below a set one reads as "".
    EXPECT_EQ(Elements(CallMethod(New("(x)?(b)"), "exec", {BoxCString("ab")})),
              (std::vector<std::string>{"b", "", "b"}));
    EXPECT_EQ(CallMethod(rx, "exec", {BoxCString("xyz")}), kNull);
    EXPECT_EQ(CallMethod(New("(?<n>a)"), "exec", {BoxCString("a")}) != kNull, true);
}

TEST(RegExpBuiltin, ExecLastIndexRules) {
    twval plain = New("a");
    // An expression without g or y neither reads nor writes lastIndex: the search starts at 0
    // despite the 3, finds the first "a", and the 3 is still there afterwards.
    SetLastIndex(plain, 3);
    EXPECT_EQ(Get(CallMethod(plain, "exec", {BoxCString("aXa")}), "index"), BoxInt32(0));
    EXPECT_EQ(LastIndex(plain), 3);

    twval global = New("a", "g");
    // The literal is split because "a" is a hex digit and would be taken into the escape before
    // it. The bytes are é at 0 and 1, "a" at 2, "-" at 3 and "a" at 4. So the matches end at 3 and
    // 5, and the third call starts at the end, fails and resets lastIndex to 0.
    const std::string text = "\xc3\xa9" "a-a";  // "éa-a"
    EXPECT_EQ(Get(CallMethod(global, "exec", {Str(text)}), "index"), BoxInt32(2));
    EXPECT_EQ(LastIndex(global), 3);
    EXPECT_EQ(Get(CallMethod(global, "exec", {Str(text)}), "index"), BoxInt32(4));
    EXPECT_EQ(LastIndex(global), 5);
    EXPECT_EQ(CallMethod(global, "exec", {Str(text)}), kNull);
    EXPECT_EQ(LastIndex(global), 0);

    twval sticky = New("a", "y");
    // Byte 1 of "bab" is "a", so the match succeeds and lastIndex becomes 2. There the next call
    // meets "b" and fails, which resets lastIndex to 0. That reset is what makes the "ba" check
    // start at its "b".
    SetLastIndex(sticky, 1);
    EXPECT_EQ(CallMethod(sticky, "exec", {BoxCString("bab")}) != kNull, true);
    EXPECT_EQ(LastIndex(sticky), 2);
    // No match at lastIndex: no later position is tried.
    EXPECT_EQ(CallMethod(sticky, "exec", {BoxCString("bab")}), kNull);
    EXPECT_EQ(LastIndex(sticky), 0);
    EXPECT_EQ(CallMethod(sticky, "exec", {BoxCString("ba")}), kNull);
    // A sticky start inside a character matches nothing there.
    SetLastIndex(sticky, 1);
    EXPECT_EQ(CallMethod(sticky, "exec", {Str("\xc3\xa9" "a")}), kNull);
}

TEST(RegExpBuiltin, SubjectRememberedAcrossCollections) {
    // The regex data keeps the last text it checked, so that text outlives a collection.
    twval rx = New("a", "g");
    // The expression is rooted but the subject is not, so after the collection the subject's text
    // is still there only because the regex data holds on to it.
    GCAddRoot(ExpectObject(rx, "object"));
    twval subject = Str("xaxa");
    EXPECT_EQ(Get(CallMethod(rx, "exec", {subject}), "index"), BoxInt32(1));
    // The collection falls between two global matches. The second must carry on from lastIndex 2
    // and find the "a" at 3, so both the compiled pattern and the remembered text have to survive
    // it.
    GCCollectFull();
    EXPECT_EQ(Get(CallMethod(rx, "exec", {subject}), "index"), BoxInt32(3));
    // This miss also sets lastIndex back to 0. The check that follows therefore starts at the
    // beginning of its text, and its null comes from the invalid byte, not from a start beyond the
    // "a".
    EXPECT_EQ(CallMethod(rx, "exec", {subject}), kNull);
    // Another text is checked afresh.
    EXPECT_EQ(CallMethod(rx, "exec", {Str("b\xff" "a")}), kNull);
    GCReleaseRoot(ExpectObject(rx, "object"));
}

TEST(RegExpBuiltin, ManyGroupsAreAllCaptured) {
    std::string pattern, text;
    for (int i = 0; i < 40; i++) {
        pattern += "(.)";
        text += static_cast<char>('A' + i % 26);
    }
    std::vector<std::string> elements = Elements(CallMethod(New(pattern), "exec", {Str(text)}));
    // Forty groups plus the whole match make 41 elements. The letters wrap after Z, so the last
    // one, at i = 39, is 'A' + 13, which is "N". The size is asserted first because the next lines
    // index into the vector.
    ASSERT_EQ(elements.size(), 41u);
    EXPECT_EQ(elements[0], text);
    EXPECT_EQ(elements[40], std::string(1, text[39]));
}

TEST(RegExpBuiltin, TestHonoursUserExec) {
    twval rx = New("a");
    EXPECT_EQ(CallMethod(rx, "test", {BoxCString("cat")}), kTrue);
    EXPECT_EQ(CallMethod(rx, "test", {BoxCString("dog")}), kFalse);
    // An own exec property hides the built-in one, and test must call it. The number 1 is neither
    // an object nor null, so test raises a TypeError instead of treating it as a truthy result.
    ExpectObject(rx, "object")->PutPropertyByName("exec", BoxObject(NewNativeFunction(
        [](twval, twval, int32_t, twval*) { return BoxInt32(1); }, 1, false, "exec")), 0x77);
    EXPECT_EQ(Raised([&] { CallMethod(rx, "test", {BoxCString("a")}); }), "TypeError: NoMessage");
    // A script array, which scripts hold bare, is an object result; a global match reads its "0"
    // and search its "index".
    static int calls;
    // The counter is static because the callback has to convert to a plain function pointer and so
    // cannot capture a local. It keeps its value between uses, hence the reset to 0 before each
    // new operation.
    calls = 0;
    twval global = New("q", "g");
    ExpectObject(global, "object")->PutPropertyByName("exec", BoxObject(NewNativeFunction(
        [](twval, twval, int32_t, twval*) {
            // The first call reports a match and later ones null. A global match calls exec until
            // it gets null, so a callback that kept returning the array would never let it finish.
            if (calls++ > 0) return kNull;
            VXArray* bare = VXArray::Create(0, kArrayFillUndefined);
            bare->Push(BoxCString("found"));
            // The named property is set on the array's wrapper object, yet the bare array is what
            // gets returned. The search check reads 4 back, which shows that the lookup goes from
            // the bare array to that same wrapper.
            bare->GetWrapper()->OpSetByName("index", BoxInt32(4));
            return BoxLeaf(bare);
        }, 1, false, "exec")), 0x77);
    EXPECT_EQ(CallMethod(global, "test", {BoxCString("a")}), kTrue);
    calls = 0;
    EXPECT_EQ(Elements(CallSymbol(global, gSymbols.match, {BoxCString("a")})), std::vector<std::string>{"found"});
    calls = 0;
    EXPECT_EQ(CallSymbol(global, gSymbols.search, {BoxCString("a")}), BoxInt32(4));
    // Finding "TypeError" at position 0 is a starts-with test, so the error's name is fixed and
    // its message is left open.
    EXPECT_EQ(Raised([] { CallMethod(Get(RegExpConstructor(), "prototype"), "exec", {BoxCString("a")}); }).rfind(
                  "TypeError", 0),
              0u);
}

TEST(RegExpBuiltin, MalformedUtf8AndRunawayPatternsMatchNothing) {
    // Each text holds a plain "a" that the pattern would find if the bytes were well formed, so
    // the no-match results below can only come from the malformed part.
    const std::vector<std::string> bad = {
        std::string("a\xc3", 2),           // truncated
        std::string("a\xe2\x28\xa1" "a"),  // bit-flipped
        std::string("\x80" "a"),           // stray continuation byte
        std::string("a\xed\xa0\x80"),      // lone surrogate
        std::string("\xff" "aa"),
    };
    // Malformed text acts as a miss in every operation: exec gives null, test false, replace the
    // text unchanged, split the whole text as one piece, and search -1. None of them raises.
    for (const std::string& s : bad) {
        EXPECT_EQ(CallMethod(New("a", "g"), "exec", {Str(s)}), kNull);
        EXPECT_EQ(CallMethod(New("a"), "test", {Str(s)}), kFalse);
        EXPECT_EQ(Text(CallSymbol(New("a", "g"), gSymbols.replace, {Str(s), BoxCString("b")})), s);
        EXPECT_EQ(Elements(CallSymbol(New("a"), gSymbols.split, {Str(s)})), std::vector<std::string>{s});
        EXPECT_EQ(CallSymbol(New("a"), gSymbols.search, {Str(s)}), BoxInt32(-1));
    }
    // An embedded zero byte is ordinary text, in the subject and in the pattern.
    const std::string nul("x\0y", 3);
    EXPECT_EQ(Get(CallMethod(New("y"), "exec", {Str(nul)}), "index"), BoxInt32(2));
    EXPECT_EQ(Get(CallMethod(New(nul), "exec", {Str("a" + nul)}), "index"), BoxInt32(1));
    // If the pattern ended at its zero byte it would be just "x" and would match here; null shows
    // that its full three bytes are used.
    EXPECT_EQ(CallMethod(New(nul), "exec", {BoxCString("x")}), kNull);

    // Exponential backtracking gives up instead of running for ages.
    EXPECT_EQ(CallMethod(New("(a+)+b"), "exec", {Str(std::string(40, 'a') + "!b")}), kNull);
    // No match exists in these texts even with unlimited effort, so the results are right either
    // way and the point is that the calls return soon. For replace, giving up means handing back
    // the text as it was.
    EXPECT_EQ(Text(CallSymbol(New("(a+)+b", "g"), gSymbols.replace, {Str(std::string(40, 'a') + "!b"), BoxCString("")})),
              std::string(40, 'a') + "!b");
    EXPECT_EQ(CallMethod(New("(a|aa)+$", "y"), "exec", {Str(std::string(60, 'a') + "!")}), kNull);
}

TEST(RegExpSymbols, MatchAndSearch) {
    EXPECT_EQ(Elements(CallSymbol(New("a.", "g"), gSymbols.match, {BoxCString("a1 b a2 a3")})),
              (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(CallSymbol(New("z", "g"), gSymbols.match, {BoxCString("abc")}), kNull);
    // An empty match moves on by one.
    EXPECT_EQ(Elements(CallSymbol(New("", "g"), gSymbols.match, {BoxCString("ab")})),
              (std::vector<std::string>{"", "", ""}));
    // Without g the result is the same array that exec gives, with the whole match and then the
    // groups. With g, as above, it is a flat list of whole matches.
    twval single = CallSymbol(New("b(c)"), gSymbols.match, {BoxCString("abc")});
    EXPECT_EQ(Elements(single), (std::vector<std::string>{"bc", "c"}));

    twval rx = New("c", "g");
    // A global exec would leave lastIndex at 3 after the hit and at 0 after the miss. Search puts
    // the earlier value back in both cases, so it reads 2 each time.
    SetLastIndex(rx, 2);
    EXPECT_EQ(CallSymbol(rx, gSymbols.search, {BoxCString("abc")}), BoxInt32(2));
    EXPECT_EQ(LastIndex(rx), 2);
    EXPECT_EQ(CallSymbol(rx, gSymbols.search, {BoxCString("xyz")}), BoxInt32(-1));
    EXPECT_EQ(LastIndex(rx), 2);
}

TEST(RegExpSymbols, ReplaceTemplates) {
    struct Case {
        const char* pattern;
        const char* flags;
        const char* text;
        const char* replacement;
        const char* expected;
    };
    // A two-digit reference counts only if that group exists. With nine groups "$10" is group 1
    // followed by "0", and with ten it is group 10. "$0" stands for the whole match, a reference
    // to a missing group such as "$2" gives nothing, and "$x" or a final "$" stays as written. An
    // empty global match steps over whole characters, so é is never cut between its two bytes.
    const Case cases[] = {
        {"b", "", "abcb", "[$&]", "a[b]cb"},
        {"b", "g", "abcb", "[$&]", "a[b]c[b]"},
        {"b", "g", "abc", "$$", "a$c"},
        {"b", "", "abc", "$`|$'", "aa|cc"},
        {"(b)", "", "abc", "<$1$2>", "a<b>c"},
        {"(b)", "", "abc", "$0", "abc"},
        {"(b)", "", "abc", "$10", "ab0c"},
        {"b", "", "abc", "$x$", "a$x$c"},
        {"z", "g", "abc", "X", "abc"},
        {"", "g", "ab", "-", "-a-b-"},
        {"", "g", "\xc3\xa9", "-", "-\xc3\xa9-"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)", "", "abcdefghi", "<$10>", "<a0>"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "", "abcdefghij", "<$11>", "<a1>"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "", "abcdefghij", "$10", "j"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "", "abcdefghijk", "$10|$11", "j|k"},
    };
    for (const Case& c : cases) {
        twval rx = New(c.pattern, c.flags);
        EXPECT_EQ(Text(CallSymbol(rx, gSymbols.replace, {BoxCString(c.text), BoxCString(c.replacement)})), c.expected)
            << c.pattern << " " << c.replacement;
    }
    // A global replace replaces every match, however many there are.
    std::string many;
    for (int i = 0; i < 250; i++) many += "a,";
    EXPECT_EQ(Text(CallSymbol(New(",", "g"), gSymbols.replace, {Str(many), BoxCString("")})), std::string(250, 'a'));
}

TEST(RegExpSymbols, ReplaceLastIndexAndFunctions) {
    twval rx = New("a");
    // Replace without g ignores the 5 when it searches, but unlike exec it does write lastIndex:
    // 2, the end of the match at byte 1, after a hit and 0 after a miss.
    SetLastIndex(rx, 5);
    EXPECT_EQ(Text(CallSymbol(rx, gSymbols.replace, {BoxCString("xaa"), BoxCString("-")})), "x-a");
    EXPECT_EQ(LastIndex(rx), 2);
    EXPECT_EQ(Text(CallSymbol(rx, gSymbols.replace, {BoxCString("xyz"), BoxCString("-")})), "xyz");
    EXPECT_EQ(LastIndex(rx), 0);

    static std::vector<std::string> seen;
    seen.clear();
    twval f = BoxObject(NewNativeFunction(
        [](twval, twval, int32_t argc, twval* argv) {
            for (int32_t i = 0; i < argc; i++) seen.push_back(Text(argv[i]));
            return BoxCString("#");
        },
        0, false, "f"));
    EXPECT_EQ(Text(CallSymbol(New("(b)(c)?"), gSymbols.replace, {BoxCString("abd"), f})), "a#d");
    // The function receives the match, the groups, the byte offset and the whole text. The
    // trailing group (c)? was not set and adds no argument at all, so there are four values and
    // not five.
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "b", "1", "abd"}));
    twval replace = UnsetToUndefined(ExpectObject(rx, "object")->OpGet(gSymbols.replace));
    EXPECT_EQ(Raised([&] { InvokeFunction(BoxObject(OrdinaryObjectCreate()), replace, 0, nullptr); }),
              "TypeError: expected RegExp");
}

TEST(RegExpSymbols, Split) {
    struct Case {
        const char* pattern;
        const char* text;
        twval limit;
        std::vector<std::string> expected;
    };
    // Group texts go between the pieces, and an unset group follows the same rule as in exec:
    // dropped at the end, "" before a set one. For an empty text the result is no pieces if the
    // pattern can match it and one empty piece if not. "$" matches at the very end of "ab" and
    // makes no cut there.
    const Case cases[] = {
        {",", "a,b,c", kUndefined, {"a", "b", "c"}},
        {"(,)", "a,b", kUndefined, {"a", ",", "b"}},
        {",", "a,b,c", BoxInt32(2), {"a", "b"}},
        {",", "a,b", BoxInt32(0), {}},
        {"", "ab", kUndefined, {"a", "b"}},
        {"", "", kUndefined, {}},
        {"x", "", kUndefined, {""}},
        {"$", "ab", kUndefined, {"ab"}},
        {",", ",a,", kUndefined, {"", "a", ""}},
        {"(x)?,", "a,b", kUndefined, {"a", "b"}},
        {"(x)?(,)", "a,b", kUndefined, {"a", "", ",", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Elements(CallSymbol(New(c.pattern), gSymbols.split, {BoxCString(c.text), c.limit})), c.expected)
            << c.pattern << " on " << c.text;
    }
    // A missing limit behaves like the undefined one passed in the table.
    EXPECT_EQ(Elements(CallSymbol(New(","), gSymbols.split, {BoxCString("a,b")})), (std::vector<std::string>{"a", "b"}));
    twval split = UnsetToUndefined(ExpectObject(New("a"), "object")->OpGet(gSymbols.split));
    twval text = BoxCString("a");
    EXPECT_EQ(Raised([&] { InvokeFunction(BoxCString("x"), split, 1, &text); }), "TypeError: expected RegExp");
    EXPECT_EQ(Raised([&] { InvokeFunction(BoxObject(OrdinaryObjectCreate()), split, 1, &text); }),
              "TypeError: expected RegExp");
}

TEST(RegExpSymbols, MatchAllIteratesWithNext) {
    twval rx = New("a(\\d)", "g");
    // Starting at byte 1 skips "a1", which is why only 2 and 3 are found below.
    SetLastIndex(rx, 1);
    twval iterator = CallSymbol(rx, gSymbols.matchAll, {BoxCString("a1 a2 a3")});
    VXObjectBase* it = ExpectObject(iterator, "object");
    EXPECT_EQ(it->GetPropertyByName("[[Global]]"), kTrue);
    EXPECT_EQ(it->GetPropertyByName("[[Done]]"), kFalse);
    // The iterator works on its own copy of the expression, with lastIndex copied over, so its
    // progress is kept apart from the caller's object.
    EXPECT_NE(it->GetPropertyByName("[[IteratingRegExp]]"), rx);
    EXPECT_EQ(LastIndex(it->GetPropertyByName("[[IteratingRegExp]]")), 1);
    std::vector<std::string> found;
    // The bound turns an iterator that never reports done into a failed comparison instead of an
    // endless loop.
    for (int guard = 0; guard < 10; guard++) {
        twval step = CallMethod(iterator, "next");
        if (Get(step, "done") == kTrue) break;
        found.push_back(Text(Get(Get(step, "value"), "1")));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(Get(CallMethod(iterator, "next"), "done"), kTrue);
    // The iterator is its own iterator, through %IteratorPrototype%.
    EXPECT_EQ(CallSymbol(iterator, gSymbols.iterator), iterator);

    // Without g, one match and done.
    twval once = CallSymbol(New("a"), gSymbols.matchAll, {BoxCString("aa")});
    // The second "a" in "aa" is not reported: the lack of g ends the iteration after the first
    // step.
    EXPECT_EQ(Get(CallMethod(once, "next"), "done"), kFalse);
    EXPECT_EQ(Get(CallMethod(once, "next"), "done"), kTrue);
}

}  // namespace
