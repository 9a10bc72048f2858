// File-name pieces for scripts. Backslash and slash both separate folders; names are text, never
// looked up, except by FileNamePath for a bare name.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// After the last separator; the whole name without one.
std::string FileNameName(std::string_view name);
// The folder part with its separator; a bare name is looked up (the save area, then the bundle)
// and gives its folder, or the empty text when it is in neither. The name must not be empty.
std::string FileNamePath(const char* name);
// The folder part without its separator; the empty text for a bare name. Not for an empty name.
std::string FileNameDir(std::string_view name);
// A drive letter and its colon, or the empty text.
std::string FileNameDrive(std::string_view name);
// From the last "." anywhere in the name, the dot included; the empty text without one.
std::string FileNameExt(std::string_view name);
// The name up to its last "." followed by newExt as it is; without a dot, the name, a "." when
// newExt is not empty and does not start with one, and newExt.
std::string FileNameChangeExt(std::string_view name, std::string_view newExt);

}  // namespace tw
