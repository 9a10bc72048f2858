/*
 * Checks the splitting of one command-line text into arguments, and the joining of a process's
 * argument array into a text that splits back the same way. Tables pair each input with its
 * expected arguments. The last test goes through the stored process arguments, which have to be
 * set before ParseCommandLine is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

using tw::JoinCommandLine;
using tw::SplitCommandLine;
using Arguments = std::vector<std::string>;

TEST(CommandLine, SplitsTextIntoArguments) {
    // An empty pair of quotes makes an argument only when it stands alone: a "" b has three
    // arguments, while a"" is just a. Character 127 does not separate, unlike the control
    // characters below the blank. The explicit length 7 keeps the zero byte inside the string.
    const struct {
        std::string text;
        Arguments expected;
    } cases[] = {
        {"korvel.exe --wad=\"C:\\My Games\\a.wad\" --noloop", {"korvel.exe", "--wad=C:\\My Games\\a.wad", "--noloop"}},
        {"korvel --wad \"my game.wad\"", {"korvel", "--wad", "my game.wad"}},
        {"pre\"fix mid\"dle", {"prefix middle"}},  // a quoted stretch joins the text around it
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\"\"", {"a"}},
        {"a   \t ", {"a"}},  // trailing blanks add nothing
        {"   ", {}},
        {"", {}},
        {"a\tb\nc\001d\037e", {"a", "b", "c", "d", "e"}},  // every control character separates
        {"a\\\"b c\"", {"a\\b c"}},                        // a backslash escapes nothing
        {"\"open quote runs to the end", {"open quote runs to the end"}},
        {"\"a\"\" b\"", {"a b"}},
        {"Ünïcöde 日本語", {"Ünïcöde", "日本語"}},
        {"del\177ok !", {"del\177ok", "!"}},
        {std::string("a b\0c d", 7), {"a", "b"}},  // the text ends at a zero byte
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.text;
}

TEST(CommandLine, StorageGrowsWithTheCommandLine) {
    // 500 short arguments test the growth in number, and one of 20,000 characters the growth in
    // length.
    std::string text;
    for (int i = 0; i < 500; ++i) text += "arg" + std::to_string(i) + " ";
    const std::string longArgument(20'000, 'x');
    text += "\"" + longArgument + "\"";

    const Arguments arguments = SplitCommandLine(text);
    ASSERT_EQ(arguments.size(), 501u);
    EXPECT_EQ(arguments[499], "arg499");
    EXPECT_EQ(arguments[500], longArgument);
}

TEST(CommandLine, JoinedProcessArgumentsSplitBackWhole) {
    // Blanks, tabs, line breaks and empty arguments survive the round trip; quote characters do
    // not.
    const struct {
        Arguments argv;
        Arguments expected;
    } cases[] = {
        {{"korvel", "--wad=my game.wad", "x"}, {"korvel", "--wad=my game.wad", "x"}},
        {{"korvel", "", "a"}, {"korvel", "", "a"}},
        {{" leading", "trailing ", "tab\there", "line\nbreak"}, {" leading", "trailing ", "tab\there", "line\nbreak"}},
        {{"été ver"}, {"été ver"}},
        // Quotes keep their command-line meaning and are dropped, but never split an argument
        // or run into the next one.
        {{"a\"b c", "next"}, {"ab c", "next"}},
        {{"\"", "x"}, {"", "x"}},
        {{"x\"\"y z"}, {"xy z"}},
    };
    for (const auto& c : cases) {
        // The joined text is also the failure message, which shows which side went wrong.
        const std::string text = JoinCommandLine(c.argv);
        EXPECT_EQ(SplitCommandLine(text), c.expected) << text;
    }
}

TEST(CommandLine, ParseCommandLineReturnsTheProcessArguments) {
    const char* argv[] = {"/opt/korvel", "--wad=/games/my game.wad", "", "--noloop"};
    // The count must match the array. The empty third argument has to come back too.
    tw::SetProcessArguments(4, argv);
    EXPECT_EQ(tw::ParseCommandLine(), (Arguments{"/opt/korvel", "--wad=/games/my game.wad", "", "--noloop"}));
}

}  // namespace
