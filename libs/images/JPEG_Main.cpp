// JPEG decoding over libjpeg from a memory source. The library reports fatal errors through its
// error manager, whose standard form ends the process; ours jumps back here and the decode gives
// no image.
#include "images/JPEG_Main.h"

#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "base/MemoryManager.h"
#include "images/VexaImage.h"

namespace tw {

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;  // first, so the library's pointer is ours
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

// Warnings (a corrupt or short stream the library works around) are not printed.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) cinfo->err->num_warnings++;
}

void JpegOutputMessage(j_common_ptr) {}

// Huffman coding spends at least one bit on every 8 × 8 block of the frame's largest component
// (the first scan of a progressive file codes nothing but each block's DC value), so no such JPEG
// packs more than 512 pixels into a byte. A frame that claims more than 1,024 pixels per input
// byte is refused before the library allocates for it; without the bound, a stream cut after its
// headers would decode a whole frame out of nothing. Arithmetic coding can pack a flat image
// tighter; such files beyond the bound are refused as well.
constexpr uint64_t kMaxPixelsPerInputByte = 1024;

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void JpegMemInit(j_decompress_ptr) {}
void JpegMemTerm(j_decompress_ptr) {}

// Called only when the data is used up: a truncated file ends as if an end-of-image marker
// followed, so the library finishes with what it has.
boolean JpegMemFillInput(j_decompress_ptr cinfo) {
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void JpegMemSkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (size_t(count) > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        JpegMemFillInput(cinfo);
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

// The part that may jump back: plain data only, no objects with destructors. The buffers live in
// the caller's frame so they can be freed after a jump.
bool DecodeInto(jpeg_decompress_struct& cinfo, JpegErrorManager& errors, jpeg_source_mgr& source, const void* data,
                size_t length, uint8_t*& row, uint8_t*& pixels, int32_t& outWidth, int32_t& outHeight) {
    if (setjmp(errors.jump)) return false;
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    source.next_input_byte = static_cast<const JOCTET*>(data);
    source.bytes_in_buffer = length;
    source.init_source = JpegMemInit;
    source.fill_input_buffer = JpegMemFillInput;
    source.skip_input_data = JpegMemSkipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = JpegMemTerm;
    cinfo.src = &source;

    int header = JPEG_HEADER_TABLES_ONLY;
    // Tables-only streams come before the image; the count keeps a stream of nothing else finite.
    for (int i = 0; i < 64 && header == JPEG_HEADER_TABLES_ONLY; ++i) header = jpeg_read_header(&cinfo, FALSE);
    if (header != JPEG_HEADER_OK) return false;
    const uint64_t framePixels = uint64_t(cinfo.image_width) * cinfo.image_height;
    if (framePixels > VexaImage::kMaxPixels || framePixels / kMaxPixelsPerInputByte > length) return false;

    jpeg_start_decompress(&cinfo);
    const uint32_t width = cinfo.output_width;
    const uint32_t height = cinfo.output_height;
    const int components = cinfo.output_components;
    if (width == 0 || height == 0 || uint64_t(width) * height > VexaImage::kMaxPixels) return false;
    row = static_cast<uint8_t*>(TW_ALLOC(size_t(width) * size_t(components), false));
    pixels = static_cast<uint8_t*>(TW_ALLOC(size_t(width) * height * 4, true));
    while (cinfo.output_scanline < height) {
        uint8_t* out = pixels + size_t(cinfo.output_scanline) * width * 4;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        const uint8_t* in = row;
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            switch (components) {
                case 1:
                    out[0] = out[1] = out[2] = in[x];
                    out[3] = 255;
                    break;
                case 3:
                    out[0] = in[x * 3];
                    out[1] = in[x * 3 + 1];
                    out[2] = in[x * 3 + 2];
                    out[3] = 255;
                    break;
                case 4:
                    out[0] = in[x * 4];
                    out[1] = in[x * 4 + 1];
                    out[2] = in[x * 4 + 2];
                    out[3] = in[x * 4 + 3];
                    break;
                default: break;
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    outWidth = int32_t(width);
    outHeight = int32_t(height);
    return true;
}

}  // namespace

uint8_t* DecodeJpegFromMemory(const void* data, size_t length, int32_t& outWidth, int32_t& outHeight) {
    outWidth = 0;
    outHeight = 0;
    if (!data || length == 0) return nullptr;
    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegErrorExit;
    errors.base.emit_message = JpegEmitMessage;
    errors.base.output_message = JpegOutputMessage;
    jpeg_source_mgr source{};
    uint8_t* row = nullptr;
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool ok = DecodeInto(cinfo, errors, source, data, length, row, pixels, width, height);
    jpeg_destroy_decompress(&cinfo);
    TW_FREE(row);
    if (!ok) {
        TW_FREE(pixels);
        return nullptr;
    }
    outWidth = width;
    outHeight = height;
    return pixels;
}

}  // namespace tw
