// Runtime state that scripts read: the three classic game-state variables and the script call stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// score, lives and health: one set for the process, 0 at start.
struct GameStateVariables {
    int32_t score = 0;
    int32_t lives = 0;
    double health = 0.0;
};
GameStateVariables& GetGameStateVariables();

// The running script frames as "file (line): function\n" lines, innermost first. Only lines that
// hold ".kel" or ".js" are kept, and at most maxDepth of them when it is given (0 or less: none).
std::vector<std::string> ScriptCallStackLines(std::optional<int32_t> maxDepth);

}  // namespace tw
