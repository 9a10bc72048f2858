// Reading the hand-written rigs of tests/platform/skeleton/rigs.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// Returns the bytes of a rig file unchanged, as one string.
inline std::string ReadRigFile(const std::string& name) {
    std::ifstream in(std::string(SKELETON_RIGS) + "/" + name, std::ios::binary);
    // A file that failed to open gives an empty string here.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
