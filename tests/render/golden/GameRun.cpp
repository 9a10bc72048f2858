/*
 * Runs a game through the runtime's own option parser and entry point, and returns its exit code
 * and captured output for comparison.
 */
#include "GameRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "RunStep.h"
#include "RuntimeOptions.h"

namespace twtest {

GameRun RunGameHeadless(const std::string& path) {
    GameRun run;
    tw::RuntimeOptions options;
    std::vector<std::string> programArguments;
    // Refused options return before the capture starts, so the code stays -1 and the output empty.
    if (!tw::ParseRuntimeOptions(options, {"korvel", "--wad=" + path, "--headless", "--noaudio"}, programArguments,
                                 run.error))
        return run;
    testing::internal::CaptureStdout();
    run.code = tw::RunRuntime(options);
    run.output = testing::internal::GetCapturedStdout();
    // Replacing the path makes output comparable between folders.
    for (size_t at = run.output.find(path); at != std::string::npos; at = run.output.find(path, at))
        run.output.replace(at, path.size(), "<game>");
    return run;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace twtest
