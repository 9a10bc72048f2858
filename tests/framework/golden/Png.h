// RGBA8 PNG files for the golden frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twtest {

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);
// False when the file is missing or is not a PNG.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);

}  // namespace twtest
