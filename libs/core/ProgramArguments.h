// The arguments scripts can read (`parameter_count`, `parameter_string`).
#pragma once

#include <string>
#include <vector>

namespace tw {

// The program path followed by every argument that the option table did not consume, in
// command-line order. Filled by the program entry; never destroyed.
std::vector<std::string>& ProgramArguments();

}  // namespace tw
