/*
 * Holds the one process-wide set of game-state variables and formats the interpreter's script
 * frames as text lines.
 */
#include "kelcore/RuntimeState.h"

#include <fmt/format.h>

#include "twvm/Interpreter.h"
#include "twvm/ThreadContext.h"

namespace tw {

GameStateVariables& GetGameStateVariables() {
    static GameStateVariables variables;
    return variables;
}

std::vector<std::string> ScriptCallStackLines(std::optional<int32_t> maxDepth) {
    std::vector<std::string> lines;
    if (maxDepth && *maxDepth <= 0) return lines;
    std::vector<ScriptFrameInfo> frames;
    CollectScriptFrames(frames);
    // The frames come innermost last.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        std::string line = fmt::format("{} ({}): {}\n", frame->source ? frame->source : "<unknown>", frame->line,
                                       frame->function ? frame->function : "<anonymous>");
        // The test covers the whole line, so a function name that holds ".js" passes too.
        if (line.find(".kel") == std::string::npos && line.find(".js") == std::string::npos) continue;
        lines.push_back(std::move(line));
        // The limit counts kept lines: frames skipped above use up none of it.
        if (maxDepth && static_cast<int32_t>(lines.size()) >= *maxDepth) break;
    }
    return lines;
}

}  // namespace tw
