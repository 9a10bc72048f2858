// A PNG decoded a few rows at a time: a thread that decodes while frames are drawn stops between
// rows and lets the frame's threads have its core back, instead of holding it for the whole image.
#pragma once

#include <cstddef>
#include <cstdint>

struct spng_ctx;

namespace tw {

class VexaImage;

class PngRowDecoder {
public:
    // Reads the header of the PNG in the bytes, which must stay valid and unchanged until the
    // decoder is gone. A header it cannot decode leaves the decoder failed (reported as DecodePNG
    // reports it).
    PngRowDecoder(const void* bytes, size_t length);
    ~PngRowDecoder();
    PngRowDecoder(const PngRowDecoder&) = delete;
    PngRowDecoder& operator=(const PngRowDecoder&) = delete;

    // Decodes up to `rows` more rows (of any interlace pass). False once decoding has failed.
    bool DecodeRows(int32_t rows);
    bool Failed() const { return failed_; }
    bool Finished() const { return finished_; }
    // The image, the same pixels DecodePNG gives, once finished (ownership passes to the caller);
    // otherwise null.
    VexaImage* TakeImage();

private:
    void Fail(const char* message);

    spng_ctx* ctx_ = nullptr;
    VexaImage* image_ = nullptr;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace tw
