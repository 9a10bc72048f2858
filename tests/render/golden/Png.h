// RGBA8 PNG files for the golden frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twtest {

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);
// False when the file is missing or is not a PNG.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);

// Compares an RGBA8 frame byte for byte with the golden PNG at `path`; on the first difference the
// frame is written to <name>.actual.png in the test folder. With KORVEL_UPDATE_GOLDENS=1 the frame
// is written to `path` instead.
void CheckGoldenPng(const std::string& name, const std::string& path, const std::vector<uint8_t>& pixels,
                    uint32_t width, uint32_t height);

}  // namespace twtest
