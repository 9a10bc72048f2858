/*
 * Checks the four global URI functions, which turn bytes into percent escapes and back, by looking
 * them up on the global object and invoking them as script would. The fixture registers them when
 * they are missing, and tables of inputs then pin the results and the error messages. Arguments
 * are built from raw bytes, and raised values are reduced to a message and a name so that error
 * objects and plain texts can be compared alike.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/JS_Uri.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

class UriFunctions : public ::testing::Test {
protected:
    // Registers at most once per process, even if the suite is set up again, and leaves the global
    // object alone when decodeURI is already there. That one name stands for all four functions.
    static void SetUpTestSuite() {
        static bool registered = false;
        if (!registered && !CurrentThread().globalObject->HasOwnPropertyByName("decodeURI"))
            RegisterUriFunctions(CurrentThread().globalObject);
        registered = true;
    }
};

twval Call(const char* name, twval arg) {
    twval f = CurrentThread().globalObject->GetPropertyByName(name);
    return InvokeFunction(kUndefined, f, 1, &arg);
}

// A result that is not a string shows up as a marker text, so a wrong type fails the comparison
// instead of being converted.
std::string Text(twval v) {
    const VXString* s = ValueToStringLeaf(v);
    return s ? std::string(s->Text(), s->Length()) : "<not a string>";
}

std::string CallText(const char* name, const std::string& arg) {
    return Text(Call(name, BoxLeaf(VXString::FromBytes(arg.data(), arg.size()))));
}

// The message of what the call raised, and the error's name when it is an error object.
struct Raised {
    // This default remains when nothing was raised, so a missing error shows in the comparison.
    std::string message = "<no error>";
    std::string name;
};
Raised RaisedBy(const std::function<void()>& f) {
    Raised r;
    try {
        f();
    } catch (const ScriptException& e) {
        twval v = e.value;
        // Either an error object or a bare string may be raised. For an object the message
        // property replaces the value; for a string the name stays empty.
        if (VXObjectBase* o = ValueToObjectOrNull(v)) {
            r.name = Text(o->OpGetByName("name"));
            v = o->OpGetByName("message");
        }
        r.message = Text(v);
    }
    return r;
}

TEST_F(UriFunctions, Decode) {
    struct Case {
        const char* function;
        std::string in;
        std::string out;
    };
    // decodeURI leaves an escape as written when it stands for a reserved character such as ";" or
    // "#", while decodeURIComponent decodes it. The check looks at the decoded value: C0 A3
    // carries 0x23, which is "#", so the overlong form is kept by the first and becomes raw bytes
    // in the second. A decoded zero byte ends the result, so "a%00b" gives "a".
    const Case cases[] = {
        {"decodeURI", "%3B", "%3B"},
        {"decodeURIComponent", "%3B", ";"},
        {"decodeURI", "a%41b", "aAb"},
        {"decodeURI", "%c3%a9", "\xC3\xA9"},
        {"decodeURI", "%C3%A9", "\xC3\xA9"},
        {"decodeURI", "%E2%82%AC", "\xE2\x82\xAC"},
        {"decodeURI", "%C0%A3", "%C0%A3"},  // overlong #
        {"decodeURIComponent", "%C0%A3", "\xC0\xA3"},
        {"decodeURIComponent", "%E0%80%A3", "\xE0\x80\xA3"},
        {"decodeURI", "%E0%80%A3", "%E0%80%A3"},
        {"decodeURIComponent", "%C0%80", "%C0%80"},  // an overlong zero is always kept
        {"decodeURI", "%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"decodeURIComponent", "%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"decodeURIComponent", "a%00b", "a"},
        {"decodeURI", "a%00b", "a"},
        {"decodeURI", "", ""},
        {"decodeURI", "plain text", "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallText(c.function, c.in), c.out) << c.function << " " << c.in;
}

TEST_F(UriFunctions, DecodeErrors) {
    struct Case {
        std::string in;
        const char* message;
    };
    // The messages tell the stages apart. "%80" cannot begin a sequence, "%C3" ends before its
    // second escape, "%C3A9xx" has enough characters but no percent sign, "%C3%G9" has a bad hex
    // digit, and "%C3%41" decodes to a byte that is no continuation.
    const Case cases[] = {
        {"ab%4", "URI Decode found incomplete escape at end of string"},
        {"%", "URI Decode found incomplete escape at end of string"},
        {"%G1", "URI Decode found broken escape sequence"},
        {"%1G", "URI Decode found broken escape sequence"},
        {"%80", "URI Decode found illegal UTF-8 sequence in input"},
        {"%BF", "URI Decode found illegal UTF-8 sequence in input"},
        {"%F8%80%80%80", "URI Decode found illegal UTF-8 sequence in input"},
        {"%FF%80%80%80", "URI Decode found illegal UTF-8 sequence in input"},
        {"%C3", "URI Decode found illegal UTF-8 sequence in input #2"},
        {"%E2%82%A", "URI Decode found illegal UTF-8 sequence in input #2"},
        {"%C3A9xx", "URI Decode expected % character"},
        {"%C3%G9", "URI Decode found broken escape sequence #2"},
        {"%C3%41", "URI Decode found broken UTF-8 sequence #3"},
        {"%E2%82%C0", "URI Decode found broken UTF-8 sequence #3"},
    };
    for (const char* function : {"decodeURI", "decodeURIComponent"}) {
        for (const Case& c : cases) {
            Raised r = RaisedBy([&] { CallText(function, c.in); });
            EXPECT_EQ(r.message, c.message) << function << " " << c.in;
            // The name is checked only when an error object was raised; a bare string passes on
            // its message alone.
            if (!r.name.empty()) {
                EXPECT_EQ(r.name, "URIError") << c.in;
            }
        }
    }
}

TEST_F(UriFunctions, Encode) {
    struct Case {
        const char* function;
        std::string in;
        std::string out;
    };
    // encodeURI keeps reserved characters and "#", encodeURIComponent escapes them. Characters
    // beyond ASCII are escaped byte by byte in upper-case hex. A percent sign is escaped too, so
    // text that is already encoded gets encoded again.
    const Case cases[] = {
        {"encodeURIComponent", " ", "%20"},
        {"encodeURI", "#", "#"},
        {"encodeURIComponent", "#", "%23"},
        {"encodeURI", "a b;/?:@&=+$,#-_.!~*'()", "a%20b;/?:@&=+$,#-_.!~*'()"},
        {"encodeURIComponent", "a;/?", "a%3B%2F%3F"},
        {"encodeURIComponent", "\xC3\xA9", "%C3%A9"},
        {"encodeURI", "\xE2\x82\xAC", "%E2%82%AC"},
        {"encodeURI", "%", "%25"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallText(c.function, c.in), c.out) << c.function << " " << c.in;
}

TEST_F(UriFunctions, ArgumentConversion) {
    twval f = CurrentThread().globalObject->GetPropertyByName("encodeURIComponent");
    // A missing argument counts as undefined and is turned into text, which holds nothing to
    // escape.
    EXPECT_EQ(Text(InvokeFunction(kUndefined, f, 0, nullptr)), "undefined");
    EXPECT_EQ(Text(Call("decodeURI", BoxInt32(12))), "12");
    // A symbol cannot become text, so the call must raise; the message itself is left open.
    EXPECT_NE(RaisedBy([] { Call("encodeURI", BoxSymbol(NewSymbolAtom(), "s")); }).message, "<no error>");
}

TEST_F(UriFunctions, Registration) {
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"}) {
        // Reads the global object's own record, so the attributes can be checked along with the
        // value.
        PropertyDescriptor d = CurrentThread().globalObject->GetOwnPropertyRecord(InternAtom(name));
        EXPECT_EQ(d.attributes, 118) << name;
        CScriptRef* f = ValueToFunction(d.value);
        // The lines below use the pointer, so a value that is not a function has to end the test
        // here.
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(1)) << name;
        EXPECT_STREQ(ValueCString(f->GetPropertyByName("name")), name);
        // Without a construct hook these are plain functions, unlike String, whose hook makes
        // objects.
        EXPECT_EQ(f->constructHook, nullptr) << name;
    }
}

}  // namespace
