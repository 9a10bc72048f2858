// Reading the committed image fixtures (made by fixtures/make_fixtures.py) and small pixel helpers.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "images/VexaImage.h"

namespace twtest {

inline std::string FixturePath(const std::string& name) { return std::string(IMAGE_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadFixture(const std::string& name) { return ReadBytes(FixturePath(name)); }

inline std::vector<uint8_t> Pixels(const tw::VexaImage& image) {
    return std::vector<uint8_t>(image.pixels, image.pixels + size_t(image.width) * size_t(image.height) * 4);
}

// The RGBA bytes of pixel (x, y).
inline std::vector<uint8_t> PixelAt(const tw::VexaImage& image, int32_t x, int32_t y) {
    const uint8_t* p = image.pixels + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace twtest
