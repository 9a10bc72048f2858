// The process command line as UTF-8 arguments, and the arguments that scripts can read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ProgramArguments.h"

namespace tw {

// Splits a command-line text into arguments. Bytes 0x01 to 0x20 separate arguments; a double
// quote toggles quoting and is dropped; there is no escape character. A quoted stretch with
// nothing in it still makes an argument (so "" gives one empty argument), a run of separators at
// the end adds nothing, and bytes of multi-byte UTF-8 sequences are ordinary characters.
// The text ends at its end or at a zero byte.
std::vector<std::string> SplitCommandLine(std::string_view text);

// Writes process arguments as one command-line text that SplitCommandLine turns back into
// exactly as many arguments: each argument's separators are put inside quotes, and a quote
// that an argument leaves open is closed at its end. Quotes inside an argument keep their
// command-line meaning (they toggle and are dropped), so an argument never carries a literal
// quote, just as when the command line is typed as one text.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The program entry hands over argv here before anything reads the command line.
void SetProcessArguments(int argc, const char* const* argv);

// The process command line split into arguments; the first is the program path.
// The process receives argv, not one text: it is joined with JoinCommandLine and split again,
// so every process argument comes back whole (spaces included) with its quotes dropped.
std::vector<std::string> ParseCommandLine();

}  // namespace tw
