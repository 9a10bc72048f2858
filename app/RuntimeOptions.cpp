/*
 * Keeps one option table for both parsing and the usage text. AddOptions binds the options that
 * carry values straight to the fields of a RuntimeOptions, while the flag options are counted
 * after the parse and turned into bits through two name tables. ParseRuntimeOptions resets its
 * outputs, parses, sets the bits and then collects what no option consumed.
 * MakeOptionPathsAbsolute works on the parsed record, so it has to run after a successful parse.
 */
#include "RuntimeOptions.h"

#include <exception>

#include "Core.h"

// The parser's regular-expression matcher recurses once per character and overflows the stack
// on an argument of some tens of kilobytes; the plain matcher reads every option of this table alike.
#define CXXOPTS_NO_REGEX
#include <cxxopts.hpp>

namespace tw {

namespace {

// Ties a flag option to its bit. The name must match one added in AddOptions, since a name the
// parser does not know counts as zero and its bit would stay clear.
struct FlagOption {
    const char* name;
    uint32_t bit;
};

constexpr FlagOption kCoreFlagOptions[] = {
    {"nowad", kCoreNoWad},
    {"noloop", kCoreNoLoop},
    {"profiling", kCoreProfiling},
    {"profiling-console", kCoreProfilingConsole},
};

constexpr FlagOption kFrameworkFlagOptions[] = {
    {"headless", kFrameworkHeadless},
    {"norendering", kFrameworkNoRendering},
    {"noaudio", kFrameworkNoAudio},
    {"dump-adapter-info", kFrameworkDumpAdapterInfo},
};

// The options in table order, then the usage and version queries. Flags are not bound: their bits come from their counts.
void AddOptions(cxxopts::Options& table, RuntimeOptions& options) {
    // The bound values keep references to the fields of the record, so it must outlive the parse
    // that writes through them.
    cxxopts::OptionAdder add = table.add_options();
    add("nowad", "No WAD Mode", cxxopts::value<bool>(), "--nowad");
    add("wad", "Initial WAD file", cxxopts::value<std::string>(options.wad), "--wad=<path to initial wad>");
    add("noloop", "No Game Loop", cxxopts::value<bool>(), "--noloop");
    add("nogen", "Disable Generational GC", cxxopts::value<bool>(options.nogen), "--nogen");
    // No default is given to the parser, so without the option the field keeps its -1, which
    // RunRuntime takes as leaving the heap limit alone.
    add("heap-limit", "Heap limit in MiB (0: none; default half of physical memory)",
        cxxopts::value<int64_t>(options.heapLimitMiB), "--heap-limit=<MiB>");
    add("interpret", "Load a TWIR file and run it with the interpreter", cxxopts::value<std::string>(options.interpret),
        "--interpret");
    add("debugger", "Wait for a debugger connection before running scripts", cxxopts::value<bool>(options.debugger),
        "--debugger");
    add("headless", "Headless Mode", cxxopts::value<bool>(), "--headless");
    add("norendering", "Disable Renderer", cxxopts::value<bool>(), "--norendering");
    add("noaudio", "Disable Audio", cxxopts::value<bool>(), "--noaudio");
    add("dump-adapter-info", "Dump Adapter Info", cxxopts::value<bool>(), "--dump-adapter-info");
    add("prefer-render-backend", "Set Preferred Render Backend", cxxopts::value<std::string>(options.renderBackend),
        "--prefer-render-backend");
    add("prefer-render-backend-power", "Set Preferred Render Backend Power",
        cxxopts::value<std::string>(options.backendPower), "--prefer-render-backend-power");
    // The default does not add to the option's count, so it does not set the profiling bit by
    // itself.
    add("profiling", "Enable profiling on a profiler build", cxxopts::value<bool>()->default_value("false"),
        "--profiling");
    add("profiling-console", "Output profiling info to console on a profiler build", cxxopts::value<bool>(),
        "--profiling-console");
    add("test", "Run test script with the given index", cxxopts::value<int32_t>(options.testIndex), "--test");
    add("h,help", "Print this usage and exit", cxxopts::value<bool>(options.help));
    add("version", "Print the version and exit", cxxopts::value<bool>(options.version));
}

}  // namespace

std::string RuntimeUsage() {
    cxxopts::Options table("korvel", "Runs a Tarnwick game from its game file, or a compiled program");
    table.custom_help("[options]");
    table.positional_help("[program arguments...]");
    // AddOptions needs a record to bind to; nothing is parsed here, so its fields are not used.
    RuntimeOptions ignored;
    AddOptions(table, ignored);
    return table.help();
}

std::string RuntimeVersion() { return std::string("korvel ") + KORVEL_VERSION; }

// After a parse error programArguments is empty, but options may already hold values read before
// the failing argument, so the caller should not use it.
bool ParseRuntimeOptions(RuntimeOptions& options, const std::vector<std::string>& arguments,
                         std::vector<std::string>& programArguments, std::string& error) {
    options = RuntimeOptions{};
    programArguments.clear();
    error.clear();

    // The parser skips the first entry as the program path, so there must be one.
    std::vector<const char*> argv;
    // The extra place is for the empty program path added when there are no arguments. The
    // pointers lead into the caller's strings, which must stay unchanged until the parse is done.
    argv.reserve(arguments.size() + 1);
    if (arguments.empty()) argv.push_back("");
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());

    try {
        cxxopts::Options table("core");
        // Unknown options end up in unmatched() instead of raising an error. With korvel
        // --wad=a.wad --foo x the program arguments become korvel, --foo and x.
        table.allow_unrecognised_options();
        AddOptions(table, options);
        const cxxopts::ParseResult result = table.parse(static_cast<int>(argv.size()), argv.data());

        for (const FlagOption& flag : kCoreFlagOptions) {
            // A repeated option counts twice but sets the same bit, so --nowad --nowad equals
            // --nowad.
            if (result.count(flag.name) > 0) options.CoreFlags |= flag.bit;
        }
        for (const FlagOption& flag : kFrameworkFlagOptions) {
            if (result.count(flag.name) > 0) options.FrameworkFlags |= flag.bit;
        }

        programArguments.emplace_back(argv[0]);
        for (const std::string& argument : result.unmatched()) programArguments.push_back(argument);
        return true;
    } catch (const std::exception& e) {
        error = std::string("Invalid command line: ") + e.what();
        return false;
    }
}

void MakeOptionPathsAbsolute(RuntimeOptions& options, const std::string& startFolder) {
    if (startFolder.empty()) return;
    // The slash is added only when missing: /games and a.wad give /games/a.wad, and the root
    // folder gives /a.wad.
    const std::string base = startFolder.back() == '/' ? startFolder : startFolder + "/";
    for (std::string* path : {&options.wad, &options.interpret}) {
        // An empty path must stay empty, because LoadInitialWad then searches the assets folder
        // and RunRuntime skips the interpreter file; with the folder put before it, it would count
        // as given.
        if (!path->empty() && (*path)[0] != '/') *path = base + *path;
    }
}

}  // namespace tw
