#include "core/ProgramArguments.h"

namespace tw {

std::vector<std::string>& ProgramArguments() {
    // Never destroyed: built-ins may read it until the process ends.
    static std::vector<std::string>* const arguments = new std::vector<std::string>;
    return *arguments;
}

}  // namespace tw
