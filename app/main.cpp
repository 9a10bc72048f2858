// The korvel program: command line, options and the run step.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "RunStep.h"
#include "RuntimeOptions.h"
#include "files/Files.h"

int main(int argc, char** argv) {
    tw::SetProcessArguments(argc, argv);
    const std::vector<std::string> arguments = tw::ParseCommandLine();

    tw::RuntimeOptions options;
    std::string error;
    if (!tw::ParseRuntimeOptions(options, arguments, tw::ProgramArguments(), error)) {
        std::printf("%s\n", error.c_str());
        std::fflush(stdout);
        return 1;
    }
    tw::MakeOptionPathsAbsolute(options, tw::GetCurrentDirectoryUtf8());
    return tw::RunRuntime(options);
}
