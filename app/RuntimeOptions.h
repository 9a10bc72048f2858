// The command-line options of the korvel program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

struct RuntimeOptions {
    uint32_t FrameworkFlags = 0;  // kFramework* bits of Core.h
    uint32_t CoreFlags = 0;       // kCore* bits of Core.h
    bool nogen = false;
    int64_t heapLimitMiB = -1;  // --heap-limit: MiB traced objects may take (0: no limit); -1 keeps the default
    int32_t testIndex = -1;
    bool debugger = false;
    std::string wad;
    std::string interpret;
    std::string renderBackend;
    std::string backendPower;
    bool help = false;     // --help or -h: print the usage and exit
    bool version = false;  // --version: print the version and exit
};

// Fills the record from the arguments (the program path first). Options are long names only;
// a value follows "=" or, for the options that take one, comes as the next argument. The flag
// options are set by their presence alone, whatever value follows "="; unrecognised options
// are no error. `programArguments` receives the program path followed by every argument that
// no option consumed, in order.
// Returns false with a message when a value cannot be parsed or an option lacks its value.
bool ParseRuntimeOptions(RuntimeOptions& options, const std::vector<std::string>& arguments,
                         std::vector<std::string>& programArguments, std::string& error);

// Makes a relative --wad or --interpret path absolute against the folder the program started
// in, since the save area's set-up later makes the program's folder the current one.
void MakeOptionPathsAbsolute(RuntimeOptions& options, const std::string& startFolder);
// The usage text that --help prints: every option with its description.
std::string RuntimeUsage();
// "korvel <version>".
std::string RuntimeVersion();

}  // namespace tw
