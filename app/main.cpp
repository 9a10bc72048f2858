// The korvel program: command line, options and the run step.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "RunStep.h"
#include "RuntimeOptions.h"
#include "core/GameExit.h"
#include "files/Files.h"

int main(int argc, char** argv) {
    // Has to come first, since ParseCommandLine reads the stored list and not argv.
    tw::SetProcessArguments(argc, argv);
    const std::vector<std::string> arguments = tw::ParseCommandLine();

    tw::RuntimeOptions options;
    std::string error;
    if (!tw::ParseRuntimeOptions(options, arguments, tw::ProgramArguments(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Answered before the VM or any module starts; with both options given, the usage wins.
    if (options.help || options.version) {
        const std::string text = options.help ? tw::RuntimeUsage() : tw::RuntimeVersion() + "\n";
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    // Needs the folder the program was started in, so it must run before RunRuntime, whose
    // start-up may change the current folder.
    tw::MakeOptionPathsAbsolute(options, tw::GetCurrentDirectoryUtf8());
    tw::InstallQuitSignalHandlers();
    return tw::RunRuntime(options);
}
