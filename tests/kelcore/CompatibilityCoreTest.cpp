/*
 * Calls the message, error and dialog globals by name with boxed arguments, then compares the
 * exact text they print, the error they raise or the value they return. OutputOf gives the printed
 * text and, through an optional pointer, the result, while RaisedSilently gives the raised text
 * and fails if anything was printed before it. The tables hold one argument list per row, so a new
 * formatting rule usually needs just a new row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "kelcore/Vexa_Compatibility_Kel_Core.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

// googletest builds a new fixture for each TEST_F, so errors_ is constructed before a test body
// and destroyed after it.
class CompatibilityCore : public testing::Test {
protected:
    // What the global raised; it must print nothing before raising.
    static std::string RaisedSilently(const char* name, std::vector<twval> args) {
        // googletest allows one stdout capture at a time and aborts on a second, so nothing called
        // by Raised may open its own. The capture must also be closed before returning, or the
        // next OutputOf or RaisedSilently would meet it still open.
        testing::internal::CaptureStdout();
        std::string raised = Raised(name, std::move(args));
        std::string output = testing::internal::GetCapturedStdout();
        // EXPECT rather than ASSERT, because the fatal form needs a function returning void. The
        // raised text still goes back to be compared.
        EXPECT_EQ(output, "") << name << " printed before raising";
        return raised;
    }

private:
    RecordErrors errors_;
};

// args is the whole argument list: its first value is the format and the rest fill the fields.
// printed includes the line break that ends every message.
struct MessageCase {
    const char* what;
    std::vector<twval> args;
    const char* printed;
};

TEST_F(CompatibilityCore, DebugMessageBuilding) {
    const std::vector<MessageCase> cases = {
        {"undefined alone prints an empty line", {kUndefined}, "\n"},
        {"a string alone", {Str("hello")}, "hello\n"},
        {"a value alone", {ArrayValue({BoxDouble(1), Str("a")})}, "[1.0,\"a\"]\n"},
        {"undefined as a further value", {Str("x {}"), kUndefined}, "x undefined\n"},
        {"further values use the console text", {Str("{} and {}"), BoxDouble(1), Str("a")}, "1.0 and a\n"},
        {"positional fields", {Str("{1}{0}"), Str("a"), Str("b")}, "ba\n"},
        {"format specifications apply to the texts", {Str("[{:>4}]"), Str("ab")}, "[  ab]\n"},
        {"containers as further values", {Str("v={}"), ArrayValue({Str("q")})}, "v=[\"q\"]\n"},
        {"without further values no formatting happens", {Str("{} {0} {")}, "{} {0} {\n"},
        {"surplus values are ignored", {Str("{}"), BoxInt32(1), BoxInt32(2)}, "1\n"},
        {"a non-string format", {BoxDouble(2.5), BoxInt32(1)}, "2.5\n"},
    };
    for (const MessageCase& c : cases) EXPECT_EQ(OutputOf("show_debug_message", c.args), c.printed) << c.what;
}

// Each row breaks formatting differently: two fields for one value, index 2 where index 0 alone
// exists, an unclosed brace, and an integer specification. The last fails because values are
// formatted as their console texts, and "d" does not apply to a string.
TEST_F(CompatibilityCore, FormatErrors) {
    EXPECT_EQ(RaisedSilently("show_debug_message", {Str("{} {}"), BoxInt32(1)}), "0:error encountered when formatting");
    EXPECT_EQ(RaisedSilently("show_debug_message", {Str("{2}"), BoxInt32(1)}), "0:error encountered when formatting");
    EXPECT_EQ(RaisedSilently("show_debug_message", {Str("{"), BoxInt32(1)}), "0:error encountered when formatting");
    EXPECT_EQ(RaisedSilently("show_message", {Str("{:d}"), Str("text")}), "0:error encountered when formatting");
}

TEST_F(CompatibilityCore, ExtFormsTakeTheirValuesFromAnArray) {
    EXPECT_EQ(OutputOf("show_debug_message_ext", {Str("{}-{}"), ArrayValue({BoxDouble(1), Str("b")})}), "1.0-b\n");
    // The bare array storage is an array too.
    twval bare = BoxLeaf(NewArrayFromValues(std::vector<twval>{Str("z")}, kArrayFillUndefined));
    EXPECT_EQ(OutputOf("show_debug_message_ext", {Str("<{}>"), bare}), "<z>\n");
    // An empty array means no further values: the format is printed as it is.
    EXPECT_EQ(OutputOf("show_debug_message_ext", {Str("{}"), ArrayValue({})}), "{}\n");

    // More values than the argument list holds inline.
    std::vector<twval> many;
    std::string format, expected;
    // Twelve rounds give twelve "{}," fields and the text "0,1,2,3,4,5,6,7,8,9,10,11,".
    for (int32_t i = 0; i < 12; i++) {
        many.push_back(BoxInt32(i));
        format += "{},";
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(OutputOf("show_debug_message_ext", {BoxStdString(std::move(format)), ArrayValue(many)}), expected + "\n");
    EXPECT_EQ(OutputOf("show_message_ext", {Str("{1}{0}"), ArrayValue({Str("a"), Str("b")})}), "ba\n");
}

TEST_F(CompatibilityCore, ArgumentErrors) {
    EXPECT_EQ(RaisedSilently("show_debug_message", {}),
              "at least 1 argument required in call to 'show_debug_message', got 0");
    EXPECT_EQ(RaisedSilently("show_message_ext", {Str("x")}),
              "at least 2 arguments required in call to 'show_message_ext', got 1");
    EXPECT_EQ(RaisedSilently("get_string", {Str("x")}), "at least 2 arguments required in call to 'get_string', got 1");
    // Neither a number nor a plain struct passes as the array; unlike the counts above, the
    // message names the argument.
    EXPECT_EQ(RaisedSilently("show_debug_message_ext", {Str("{}"), BoxDouble(3)}),
              "argument 'args' was invalid in call to 'show_debug_message_ext': 5:type error");
    EXPECT_EQ(RaisedSilently("show_message_ext", {Str("{}"), BoxObject(NewEmptyObject())}),
              "argument 'args' was invalid in call to 'show_message_ext': 5:type error");
}

TEST_F(CompatibilityCore, ShowMessageShowsTheMessageAndReturns) {
    // Starting from kUnset, a call that never wrote its result could not pass for one that
    // returned kUndefined.
    twval result = kUnset;
    EXPECT_EQ(OutputOf("show_message", {Str("score: {}"), BoxInt32(10)}, &result), "score: 10\n");
    EXPECT_EQ(result, kUndefined);
    EXPECT_EQ(OutputOf("show_message", {kUndefined}), "\n");
}

TEST_F(CompatibilityCore, ShowErrorRaisesAPlainErrorWithTheTextAsItIs) {
    // "{0}" and "%s" come back unchanged, so the text goes through no formatting. The optional
    // second argument does not alter the raised text, whether true or false.
    EXPECT_EQ(RaisedSilently("show_error", {Str("broken {0} %s")}), "0:broken {0} %s");
    EXPECT_EQ(RaisedSilently("show_error", {Str("fatal"), kTrue}), "0:fatal");
    EXPECT_EQ(RaisedSilently("show_error", {BoxInt32(3), kFalse}), "0:3");
}

TEST_F(CompatibilityCore, UnsupportedDialogsSaySo) {
    struct DialogCase {
        const char* name;
        std::vector<twval> args;
        const char* shown;
        twval result;
    };
    const std::vector<DialogCase> cases = {
        {"show_question", {Str("Quit?")}, "'show_question' isn't supported yet, returning 'false'\n", kFalse},
        {"get_integer",
         {Str("How many?"), Str("3")},
         "'get_integer' isn't supported yet, returning '0.0'\n",
         BoxDouble(0)},
    };
    for (const DialogCase& c : cases) {
        twval result = kUnset;
        EXPECT_EQ(OutputOf(c.name, c.args, &result), c.shown) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
    // get_string stands outside the table because its result is compared by content, not as a
    // boxed value. In both input dialogs the default passed in, "3" or "Bob", is not what comes
    // back.
    twval result = kUnset;
    EXPECT_EQ(OutputOf("get_string", {Str("Name?"), Str("Bob")}, &result),
              "'get_string' isn't supported yet, returning an empty string\n");
    // ASSERT, so that ValueCString is not reached with something other than a string.
    ASSERT_TRUE(ValueIsString(result));
    EXPECT_STREQ(ValueCString(result), "");
}

TEST_F(CompatibilityCore, RegisteredWithTheirRequiredCounts) {
    // These counts are the ones the "at least N arguments required" errors report: get_string is
    // listed with 2 and refuses a call with 1. Optional arguments, such as the second of
    // show_error, are not counted.
    const std::vector<std::pair<const char*, int32_t>> builtins = {
        {"show_debug_message", 1}, {"show_debug_message_ext", 2},
        {"show_message", 1},       {"show_message_ext", 2},
        {"show_question", 1},      {"show_error", 1},
        {"get_integer", 2},        {"get_string", 2},
    };
    for (auto [name, count] : builtins) {
        CScriptRef* f = ValueToFunction(CurrentThread().globalObject->GetPropertyByName(name));
        // ASSERT ends the test on a missing global, since the next line dereferences f.
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(count)) << name;
    }
}

}  // namespace
