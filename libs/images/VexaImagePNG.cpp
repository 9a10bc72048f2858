// PNG reading and writing over libspng.
#include <fmt/format.h>
#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/MemoryManager.h"
#include "files/Files.h"
#include "images/VexaImage.h"

namespace tw {

namespace {

// A decoding failure is reported on standard output (no line end, as the game's other loader
// messages) and the caller gets no image; the process goes on.
template <typename... Args>
void ReportPngFailure(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(stdout, format, std::forward<Args>(args)...);
    std::fflush(stdout);
}

struct SpngContext {
    spng_ctx* ctx;
    explicit SpngContext(int flags) : ctx(spng_ctx_new(flags)) {}
    ~SpngContext() {
        if (ctx) spng_ctx_free(ctx);
    }
};

struct OpenFile {
    std::FILE* file = nullptr;
    ~OpenFile() {
        if (file) std::fclose(file);
    }
};

// No chunk of a PNG can be longer than the data that holds it: limiting chunks (and the chunks
// kept in memory) to that keeps a damaged length from allocating more than the input's size.
void LimitChunks(spng_ctx* ctx, uint64_t inputLength) {
    size_t limit = size_t(inputLength < 0x7FFFFFFFu ? inputLength : 0x7FFFFFFFu);
    spng_set_chunk_limits(ctx, limit, limit);
}

// Deflate expands its input at most about 1032 times, and a pixel takes at least one bit of the
// inflated rows: a header claiming more pixels than that is refused before anything is allocated.
constexpr uint64_t kMaxPixelsPerInputByte = 8 * 1040;

// Reads the header and decodes the context's PNG into a new image. Null (with the message
// printed) on any failure.
VexaImage* DecodeFromContext(spng_ctx* ctx, int decodeFlags, uint64_t inputLength) {
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) != 0) {
        ReportPngFailure("Failed read PNG header");
        return nullptr;
    }
    size_t size = 0;
    uint64_t pixelCount = uint64_t(ihdr.width) * ihdr.height;
    if (pixelCount == 0 || pixelCount > VexaImage::kMaxPixels || pixelCount / kMaxPixelsPerInputByte > inputLength ||
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0 || size != pixelCount * 4) {
        ReportPngFailure("Failed to determine decoded PNG size");
        return nullptr;
    }
    // Every byte is written by the decoder, so the buffer is not cleared first.
    auto* image = new VexaImage(0, 0);
    image->pixels = static_cast<uint8_t*>(TW_ALLOC(size, false));
    MemoryManager::PopulatePages(image->pixels, size);
    image->width = int32_t(ihdr.width);
    image->height = int32_t(ihdr.height);
    if (spng_decode_image(ctx, image->pixels, size, SPNG_FMT_RGBA8, decodeFlags) != 0) {
        ReportPngFailure("Failed decode PNG");
        delete image;
        return nullptr;
    }
    return image;
}

// PNG bytes in memory handed to the decoder piece by piece (it asks for a few KiB at a time), with
// the caller's call after each piece.
struct PieceReader {
    const uint8_t* bytes;
    size_t length;
    size_t offset;
    void (*between)(void*);
    void* user;
};

int ReadPiece(spng_ctx*, void* user, void* destination, size_t length) {
    auto* reader = static_cast<PieceReader*>(user);
    if (length > reader->length - reader->offset) return SPNG_IO_EOF;
    std::memcpy(destination, reader->bytes + reader->offset, length);
    reader->offset += length;
    reader->between(reader->user);
    return 0;
}

}  // namespace

VexaImage* VexaImage::LoadPNG(const char* pathUtf8) {
    SpngContext context(0);
    if (!context.ctx) {
        ReportPngFailure("Failed to create PNG context");
        return nullptr;
    }
    OpenFile file;
    file.file = FOpenUtf8(pathUtf8, "rb");
    if (!file.file) {
        int error = errno;
        ReportPngFailure("Failed to open {}: {}", pathUtf8 ? pathUtf8 : "", std::strerror(error));
        return nullptr;
    }
    uint64_t fileSize = 0;
    if (std::fseek(file.file, 0, SEEK_END) == 0) {
        long size = std::ftell(file.file);
        std::rewind(file.file);
        if (size > 0) fileSize = uint64_t(size);
    }
    LimitChunks(context.ctx, fileSize);
    if (spng_set_png_file(context.ctx, file.file) != 0) {
        ReportPngFailure("Failed to set PNG buffer");
        return nullptr;
    }
    return DecodeFromContext(context.ctx, SPNG_DECODE_TRNS, fileSize);
}

VexaImage* VexaImage::DecodePNG(const void* bytes, size_t length, void (*between)(void* user), void* user) {
    SpngContext context(0);
    if (!context.ctx) {
        ReportPngFailure("Failed to create PNG context");
        return nullptr;
    }
    PieceReader reader{static_cast<const uint8_t*>(bytes), length, 0, between, user};
    if (!bytes || (between ? spng_set_png_stream(context.ctx, ReadPiece, &reader)
                           : spng_set_png_buffer(context.ctx, bytes, length)) != 0) {
        ReportPngFailure("Failed to set PNG buffer");
        return nullptr;
    }
    LimitChunks(context.ctx, length);
    return DecodeFromContext(context.ctx, 0, length);
}

void SaveImagePNG(const char* pathUtf8, const void* pixels, int32_t width, int32_t height) {
    SaveImagePNG(FOpenUtf8(pathUtf8 ? pathUtf8 : "", "wb"), pathUtf8, pixels, width, height);
}

void SaveImagePNG(std::FILE* file, const char* pathUtf8, const void* pixels, int32_t width, int32_t height) {
    const char* path = pathUtf8 ? pathUtf8 : "";
    if (!file) {
        std::fprintf(stderr, "Could not open file %s for writing\n", path);
        return;
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) {
        std::fprintf(stderr, "Failed to create PNG context\n");
        std::fclose(file);
        return;
    }
    spng_ihdr ihdr{};
    ihdr.width = width > 0 ? uint32_t(width) : 0;
    ihdr.height = height > 0 ? uint32_t(height) : 0;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (!pixels || spng_set_ihdr(ctx, &ihdr) != 0) {
        std::fprintf(stderr, "Failed to set PNG header\n");
        spng_ctx_free(ctx);
        std::fclose(file);
        return;
    }
    size_t bytes = size_t(ihdr.width) * ihdr.height * 4;
    if (spng_set_png_file(ctx, file) != 0 ||
        spng_encode_image(ctx, pixels, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
        std::fprintf(stderr, "Failed to save image to %s\n", path);
    }
    spng_ctx_free(ctx);
    std::fclose(file);
}

void VexaImage::SavePNG(const char* pathUtf8) const { SaveImagePNG(pathUtf8, pixels, width, height); }

}  // namespace tw
