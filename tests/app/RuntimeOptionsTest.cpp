/*
 * Checks how ParseRuntimeOptions turns an argument list into a RuntimeOptions, the program
 * arguments left over and an error text. The tests hand over either a ready list through Parse or
 * one command-line string through ParseText, which splits it first, and then inspect the returned
 * Parsed. Every parse starts from fresh options, so no test depends on another or on their order.
 * The last test leaves the parser aside and checks how MakeOptionPathsAbsolute rewrites path
 * options against a starting folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "Core.h"
#include "RuntimeOptions.h"

namespace {

using namespace tw;
using Arguments = std::vector<std::string>;

// Everything one parse yields, returned by value so that a test can hold several results side by
// side. The tests stream error into their assertions, so an unexpected failure shows its reason.
struct Parsed {
    bool ok = false;
    RuntimeOptions options;
    Arguments programArguments;
    std::string error;
};

Parsed Parse(const Arguments& arguments) {
    Parsed parsed;
    parsed.ok = ParseRuntimeOptions(parsed.options, arguments, parsed.programArguments, parsed.error);
    return parsed;
}

Parsed ParseText(const std::string& commandLine) { return Parse(SplitCommandLine(commandLine)); }

TEST(RuntimeOptions, NoOptionsLeaveTheInitialValues) {
    const Parsed p = Parse({"korvel"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.CoreFlags, 0u);
    EXPECT_EQ(p.options.FrameworkFlags, 0u);
    EXPECT_FALSE(p.options.nogen);
    EXPECT_FALSE(p.options.debugger);
    // -1 rather than 0 is the value without --test, so index 0 can still be asked for.
    EXPECT_EQ(p.options.testIndex, -1);
    EXPECT_EQ(p.options.wad, "");
    EXPECT_EQ(p.options.interpret, "");
    EXPECT_EQ(p.options.renderBackend, "");
    EXPECT_EQ(p.options.backendPower, "");
    // The program name counts as a program argument, so even a run without options leaves one
    // entry.
    EXPECT_EQ(p.programArguments, Arguments{"korvel"});
}

TEST(RuntimeOptions, FlagOptionsSetTheirBitByPresence) {
    // Each row expects its bit in one word and 0 in the other, so an option that lands in the
    // wrong word fails. The rows with =false and =0 still expect the bit: for these options
    // presence alone counts, unlike --nogen=false further down.
    const struct {
        std::string argument;
        uint32_t core;
        uint32_t framework;
    } cases[] = {
        {"--nowad", kCoreNoWad, 0},
        {"--noloop", kCoreNoLoop, 0},
        {"--profiling", kCoreProfiling, 0},
        {"--profiling-console", kCoreProfilingConsole, 0},
        {"--headless", 0, kFrameworkHeadless},
        {"--norendering", 0, kFrameworkNoRendering},
        {"--noaudio", 0, kFrameworkNoAudio},
        {"--dump-adapter-info", 0, kFrameworkDumpAdapterInfo},
        {"--noaudio=false", 0, kFrameworkNoAudio},
        {"--nowad=0", kCoreNoWad, 0},
        {"--profiling=true", kCoreProfiling, 0},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse({"korvel", c.argument});
        ASSERT_TRUE(p.ok) << c.argument << ": " << p.error;
        EXPECT_EQ(p.options.CoreFlags, c.core) << c.argument;
        EXPECT_EQ(p.options.FrameworkFlags, c.framework) << c.argument;
        EXPECT_EQ(p.programArguments, Arguments{"korvel"}) << c.argument;
    }

    // The four flags combine to 15, binary 1111: a later flag must not clear an earlier one, and
    // nothing above the low four bits may be set.
    EXPECT_EQ(Parse({"k", "--nowad", "--noloop", "--profiling", "--profiling-console"}).options.CoreFlags, 15u);
    EXPECT_EQ(Parse({"k", "--headless", "--norendering", "--noaudio", "--dump-adapter-info"}).options.FrameworkFlags,
              15u);
}

TEST(RuntimeOptions, ValueOptionsStoreTheirValue) {
    // These two are true booleans: the bare option means true, and =false really gives false.
    const struct {
        std::string argument;
        bool nogen;
        bool debugger;
    } cases[] = {
        {"--nogen", true, false},    {"--nogen=false", false, false},    {"--nogen=true", true, false},
        {"--debugger", false, true}, {"--debugger=false", false, false},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse({"korvel", c.argument});
        ASSERT_TRUE(p.ok) << c.argument << ": " << p.error;
        EXPECT_EQ(p.options.nogen, c.nogen) << c.argument;
        EXPECT_EQ(p.options.debugger, c.debugger) << c.argument;
        // The OR is 0 only if both words are 0, so one check shows that neither word was touched.
        EXPECT_EQ(p.options.CoreFlags | p.options.FrameworkFlags, 0u) << c.argument;
    }

    // Mixes both spellings: two values are attached with = and two follow as arguments of their
    // own. One option name is also the beginning of another here, so matching by prefix alone
    // would store a value in the wrong field.
    const Parsed p = ParseText(
        "korvel --test=7 --interpret prog.twir --prefer-render-backend=vulkan --prefer-render-backend-power high");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.testIndex, 7);
    EXPECT_EQ(p.options.interpret, "prog.twir");
    EXPECT_EQ(p.options.renderBackend, "vulkan");
    EXPECT_EQ(p.options.backendPower, "high");
    EXPECT_EQ(p.programArguments, Arguments{"korvel"});

    // The value begins with a dash like an option does, yet must be taken as the number for
    // --test.
    EXPECT_EQ(Parse({"korvel", "--test", "-3"}).options.testIndex, -3);
}

TEST(RuntimeOptions, WadPathFromTheCommandLine) {
    // The quotes open in the middle of an argument. Splitting has to keep the blanks inside them,
    // drop the quotes themselves and leave the backslashes as they are.
    const Parsed quoted = ParseText("korvel --wad=\"C:\\My Games\\big game.wad\" --noloop");
    ASSERT_TRUE(quoted.ok) << quoted.error;
    EXPECT_EQ(quoted.options.wad, "C:\\My Games\\big game.wad");
    EXPECT_EQ(quoted.options.CoreFlags, kCoreNoLoop);

    // Only the one argument after --wad is its value; the next stays with the program.
    const Parsed separate = ParseText("korvel --wad game.wad other.txt");
    ASSERT_TRUE(separate.ok) << separate.error;
    EXPECT_EQ(separate.options.wad, "game.wad");
    EXPECT_EQ(separate.programArguments, (Arguments{"korvel", "other.txt"}));
}

TEST(RuntimeOptions, UnconsumedArgumentsStayInOrder) {
    // Unknown options are no error and pass through whole, so --foo=1 is not split at the equals
    // sign. Known ones are taken out from between them, and the closing -- is dropped as well.
    const Parsed p = Parse({"/opt/korvel", "--foo=1", "--nowad", "level2.txt", "--wad=g.wad", "--bar", "-x", "--"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.wad, "g.wad");
    EXPECT_EQ(p.options.CoreFlags, kCoreNoWad);
    EXPECT_EQ(p.programArguments, (Arguments{"/opt/korvel", "--foo=1", "level2.txt", "--bar", "-x"}));

    // A flag takes no separate value: what follows it is a plain argument.
    const Parsed flag = Parse({"korvel", "--noaudio", "false"});
    ASSERT_TRUE(flag.ok) << flag.error;
    EXPECT_EQ(flag.options.FrameworkFlags, kFrameworkNoAudio);
    EXPECT_EQ(flag.programArguments, (Arguments{"korvel", "false"}));
}

TEST(RuntimeOptions, HelpAndVersionAreQueriesNotProgramArguments) {
    const struct {
        Arguments arguments;
        bool help, version;
    } cases[] = {
        {{"korvel", "--help"}, true, false},
        {{"korvel", "-h"}, true, false},
        {{"korvel", "--version"}, false, true},
        {{"korvel", "--nowad", "level.txt"}, false, false},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.arguments);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.help, c.help) << c.arguments[1];
        EXPECT_EQ(p.options.version, c.version) << c.arguments[1];
        // The query options must be consumed in both spellings, or the program would see them as
        // arguments of its own.
        for (const std::string& a : p.programArguments) EXPECT_FALSE(a == "-h" || a == "--help" || a == "--version") << a;
    }
    const std::string usage = RuntimeUsage();
    for (const char* option : {"--wad", "--interpret", "--debugger", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(RuntimeOptions, BadValuesAreReportedNotThrown) {
    // Covers text that is no number, digits with a tail, a number beyond the 32-bit limit of
    // 2147483647, options whose value is missing at the end of the list, and a word that is no
    // boolean. An exception would escape Parse and fail the test.
    const Arguments cases[] = {
        {"korvel", "--test=abc"}, {"korvel", "--test=12abc"}, {"korvel", "--test=99999999999"}, {"korvel", "--test"},
        {"korvel", "--wad"},      {"korvel", "--interpret"},  {"korvel", "--nogen=maybe"},
    };
    for (const Arguments& arguments : cases) {
        const Parsed p = Parse(arguments);
        EXPECT_FALSE(p.ok) << arguments[1];
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // starts-with test.
        EXPECT_EQ(p.error.rfind("Invalid command line: ", 0), 0u) << p.error;
        // The prefix alone is not enough; some detail must follow it.
        EXPECT_GT(p.error.size(), std::string("Invalid command line: ").size()) << arguments[1];
    }
}

TEST(RuntimeOptions, LongArgumentsAndAnEmptyListParse) {
    const std::string path(200'000, 'p');
    const Parsed p = Parse({"korvel", "--wad=" + path, "--" + std::string(100'000, 'u')});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.wad, path);
    // What remains is the program name and the long unknown option.
    EXPECT_EQ(p.programArguments.size(), 2u);

    const Parsed empty = Parse({});
    ASSERT_TRUE(empty.ok) << empty.error;
    // An empty list still yields one empty entry, so code that reads the first program argument
    // finds one.
    EXPECT_EQ(empty.programArguments, Arguments{""});
}

}  // namespace

namespace {

TEST(RuntimeOptions, RelativePathsBecomeAbsoluteAgainstTheStartingFolder) {
    struct Case {
        const char* given;
        const char* start;
        const char* result;
    };
    // A slash is added only where the folder does not end in one, so "/" gives "/prog.twir" and
    // not "//prog.twir". Absolute paths stay as given, an empty option stays empty instead of
    // turning into the folder, and without a folder a relative path is left alone.
    const Case cases[] = {
        {"rel/prog.twir", "/home/dev/game", "/home/dev/game/rel/prog.twir"},
        {"prog.twir", "/", "/prog.twir"},
        {"/abs/prog.twir", "/home/dev", "/abs/prog.twir"},
        {"", "/home/dev", ""},
        {"rel.twir", "", "rel.twir"},
    };
    for (const Case& c : cases) {
        tw::RuntimeOptions options;
        options.wad = c.given;
        options.interpret = c.given;
        tw::MakeOptionPathsAbsolute(options, c.start);
        EXPECT_EQ(options.wad, c.result) << c.given;
        EXPECT_EQ(options.interpret, c.result) << c.given;
    }
}

}  // namespace
