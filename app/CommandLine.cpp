/*
 * Joins the process arguments into one command-line text and splits it again, so that quotes
 * inside an argument act as they do in a typed line. SetProcessArguments fills a list kept for the
 * whole run; ParseCommandLine passes it through JoinCommandLine and SplitCommandLine, and gives no
 * arguments if the list was not set. Joining relies on the quoting rules of splitting, so the two
 * must change together.
 */
#include "CommandLine.h"

#include <algorithm>
#include <utility>

namespace tw {

namespace {

// Every control character and the space separate arguments.
bool IsSeparator(unsigned char c) { return c >= 0x01 && c <= 0x20; }

std::vector<std::string>& ProcessArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> arguments;
    // Without a zero byte, find returns npos, the largest size_t, and the minimum is the text's
    // size.
    const size_t end = std::min(text.find('\0'), text.size());
    size_t i = 0;
    for (;;) {
        while (i < end && IsSeparator(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= end) break;

        std::string argument;
        bool quoted = false;
        for (; i < end; ++i) {
            const char c = text[i];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && IsSeparator(static_cast<unsigned char>(c))) break;
            argument.push_back(c);
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string text;
    for (size_t index = 0; index < arguments.size(); ++index) {
        if (index > 0) text.push_back(' ');
        const size_t start = text.size();
        // Mirrors the toggle in SplitCommandLine: inside an open quote a separator needs no quotes
        // of its own, which would close it. So a b becomes a" "b, while "a b becomes "a b".
        bool quoted = false;
        for (const char c : arguments[index]) {
            if (c == '\0') continue;  // cannot stand in a command line
            if (c == '"') {
                quoted = !quoted;
                text.push_back(c);
            } else if (!quoted && IsSeparator(static_cast<unsigned char>(c))) {
                text.push_back('"');
                text.push_back(c);
                text.push_back('"');
            } else {
                text.push_back(c);
            }
        }
        // An open quote would swallow the space after it and merge the next argument into this
        // one.
        if (quoted) text.push_back('"');
        // An empty argument would vanish between the separators.
        if (text.size() == start) text.append("\"\"");
    }
    return text;
}

void SetProcessArguments(int argc, const char* const* argv) {
    std::vector<std::string>& arguments = ProcessArguments();
    arguments.clear();
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
}

std::vector<std::string> ParseCommandLine() { return SplitCommandLine(JoinCommandLine(ProcessArguments())); }

}  // namespace tw
