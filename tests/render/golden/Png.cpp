/*
 * Encodes and decodes RGBA8 images with libspng and compares a rendered frame with a stored one.
 * CheckGoldenPng either writes the frame as the new reference or decodes the reference, checks its
 * size and then looks for the first differing byte. Images are tightly packed rows of four bytes
 * per pixel.
 */
#include "Png.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace twtest {

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return false;
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    int err = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // libspng hands this buffer over to the caller, so it outlives the context freed next and has
    // to be released with free.
    void* png = err ? nullptr : spng_get_png_buffer(ctx, &size, &err);
    spng_ctx_free(ctx);
    if (!png) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(png, 1, size, f) == size;
    // Closing flushes buffered bytes, so a failed close also counts as a failed write. The file is
    // closed even after a short write.
    if (f) ok = std::fclose(f) == 0 && ok;
    std::free(png);
    return ok;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx) return false;
    bool ok = spng_set_png_buffer(ctx, file.data(), file.size()) == 0;
    spng_ihdr ihdr{};
    ok = ok && spng_get_ihdr(ctx, &ihdr) == 0;
    size_t size = 0;
    ok = ok && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        // The outputs change only once the header and the decoded size are known.
        rgba.resize(size);
        ok = spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
        width = ihdr.width;
        height = ihdr.height;
    }
    spng_ctx_free(ctx);
    return ok;
}

void CheckGoldenPng(const std::string& name, const std::string& path, const std::vector<uint8_t>& pixels,
                    uint32_t width, uint32_t height) {
    const char* update = std::getenv("KORVEL_UPDATE_GOLDENS");
    // An empty value or "0" counts as not set.
    if (update && *update && std::string(update) != "0") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(WritePng(path, pixels, width, height)) << path;
        return;
    }
    std::vector<uint8_t> expected;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(path, expected, w, h)) << path << " is missing: run with KORVEL_UPDATE_GOLDENS=1";
    ASSERT_EQ(w, width) << name;
    ASSERT_EQ(h, height) << name;
    ASSERT_EQ(expected.size(), pixels.size()) << name;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != expected[i]) {
            WritePng(name + ".actual.png", pixels, width, height);
            // Four bytes make a pixel. With a width of 64, byte 522 is pixel 130, channel 2, at
            // (2, 2).
            const size_t p = i / 4;
            // FAIL leaves the function, so one difference is reported per frame.
            FAIL() << name << ": pixel (" << p % width << ", " << p / width << ") channel " << i % 4 << " is "
                   << int(pixels[i]) << ", expected " << int(expected[i]) << " (written to " << name
                   << ".actual.png in the test folder)";
        }
    }
}

}  // namespace twtest
