// The canonical text of script values, and "{}" formatting of value lists.
#pragma once

#include <vector>

#include "twvm/StringBuilder.h"
#include "twvm/Value.h"

namespace tw {

// Appends the value's text: the text behind printing, string concatenation and argument errors.
// Objects print what their "toString" returns when that is a string, each at most once per
// outermost call, so cyclic structures end. Raises "STRING argument is unset" for unset and
// "Invalid kind" for words of no known kind.
StringBuilder& ValueToText(StringBuilder& sb, twval value);

// Formats `format` ({fmt} replacement fields) with the texts of the values and appends the result;
// a null format appends nothing. Any formatting problem raises "error encountered when formatting"
// and appends nothing.
void FormatScriptArgs(StringBuilder& sb, const char* format, std::vector<twval> values);

}  // namespace tw
