// Runs a tool-built game in this process as korvel runs it, for the golden-frame tests.
#pragma once

#include <cstdint>
#include <string>

namespace twtest {

struct GameRun {
    int32_t code = -1;   // the run's exit code; -1 when the options were refused
    std::string output;  // standard output, with the game file's path written as <game>
    std::string error;   // why the options were refused
};

// `korvel --wad=<path> --headless --noaudio`: the frames are drawn off screen, so frame hooks can
// read them back.
GameRun RunGameHeadless(const std::string& path);

std::string ReadText(const std::string& path);

}  // namespace twtest
