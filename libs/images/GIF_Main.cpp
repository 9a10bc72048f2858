// GIF decoding over giflib from a memory reader; the first image only.
#include "images/GIF_Main.h"

#include <gif_lib.h>

#include <cstring>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "images/VexaImage.h"

namespace tw {

namespace {

// LZW codes are at most 12 bits long, and the longest string a code can stand for is bounded by
// the 4,096 entries of the code table, so no GIF packs more than about 2,730 pixels into a byte.
// A screen or an image that claims more than 4,096 pixels per input byte is refused before
// anything is allocated for it. The screen's pixels around the image are not coded at all, but
// they are allocated, so the screen is held to the same bound.
constexpr uint64_t kMaxPixelsPerInputByte = 4096;

bool SizeFitsInput(int64_t width, int64_t height, size_t length) {
    if (width <= 0 || height <= 0) return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    return pixels <= VexaImage::kMaxPixels && pixels / kMaxPixelsPerInputByte <= length;
}

struct GifMemReader {
    const uint8_t* position;
    const uint8_t* end;
};

// Copies `count` bytes and advances, or copies nothing and reports 0 when fewer remain.
int GifMemRead(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<GifMemReader*>(gif->UserData);
    if (count <= 0 || size_t(reader->end - reader->position) < size_t(count)) return 0;
    std::memcpy(out, reader->position, size_t(count));
    reader->position += count;
    return count;
}

// The first image of the stream: its rectangle, its raster (width × height indices, rows in
// display order), its local colour map (a copy, or null) and the transparent index its
// graphics-control blocks give (the last one wins; −1 for none). Only this image is read, and its
// size is checked before its raster is allocated.
struct FirstImage {
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint8_t* raster = nullptr;
    ColorMapObject* colours = nullptr;
    int transparent = -1;
};

void ReleaseFirstImage(FirstImage& first) {
    if (first.colours) GifFreeMapObject(first.colours);
    first.colours = nullptr;
    TW_FREE(first.raster);
    first.raster = nullptr;
}

void NoteGraphicsControl(const GifByteType* block, int& transparent) {
    // block[0] is the byte count; a graphics-control block has 4: flags, delay (2), index.
    if (block && block[0] == 4 && (block[1] & 1)) transparent = block[4];
}

bool ReadFirstImage(GifFileType* gif, size_t length, FirstImage& first) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == TERMINATE_RECORD_TYPE) return true;  // no image: the screen stays transparent
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
            if (code == GRAPHICS_EXT_FUNC_CODE) NoteGraphicsControl(block, first.transparent);
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false;
        if (DGifGetImageDesc(gif) != GIF_OK) return false;
        const GifImageDesc& desc = gif->Image;
        if (!SizeFitsInput(desc.Width, desc.Height, length)) return false;
        first.left = desc.Left;
        first.top = desc.Top;
        first.width = desc.Width;
        first.height = desc.Height;
        if (desc.ColorMap) {
            first.colours = GifMakeMapObject(desc.ColorMap->ColorCount, desc.ColorMap->Colors);
        }
        first.raster = static_cast<uint8_t*>(TW_ALLOC(size_t(desc.Width) * size_t(desc.Height), true));
        if (desc.Interlace) {
            static const int kStart[4] = {0, 4, 2, 1};
            static const int kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int64_t y = kStart[pass]; y < first.height; y += kStep[pass]) {
                    if (DGifGetLine(gif, first.raster + y * first.width, desc.Width) != GIF_OK) return false;
                }
            }
        } else {
            for (int64_t y = 0; y < first.height; ++y) {
                if (DGifGetLine(gif, first.raster + y * first.width, desc.Width) != GIF_OK) return false;
            }
        }
        return true;  // frames after the first are never read
    }
}

// Transparent pixels take the truncated average colour of their opaque neighbours; alpha stays 0.
// Only pixels that were opaque from the start are averaged, so the walk's order does not matter.
void Bleed(uint8_t* pixels, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
            if (p[3] != 0) continue;
            uint32_t sum[3] = {0, 0, 0};
            uint32_t count = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    int32_t nx = x + dx;
                    int32_t ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const uint8_t* n = pixels + (size_t(ny) * size_t(width) + size_t(nx)) * 4;
                    if (n[3] == 0) continue;
                    sum[0] += n[0];
                    sum[1] += n[1];
                    sum[2] += n[2];
                    ++count;
                }
            }
            if (count == 0) continue;
            p[0] = uint8_t(sum[0] / count);
            p[1] = uint8_t(sum[1] / count);
            p[2] = uint8_t(sum[2] / count);
        }
    }
}

}  // namespace

uint8_t* DecodeGifFromMemory(const void* data, size_t length, int32_t& outWidth, int32_t& outHeight, void*,
                             bool bleed) {
    outWidth = 0;
    outHeight = 0;
    if (!data) return nullptr;
    GifMemReader reader{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, GifMemRead, &error);
    if (!gif) return nullptr;
    const int32_t width = gif->SWidth;
    const int32_t height = gif->SHeight;
    if (!SizeFitsInput(width, height, length)) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    FirstImage first;
    if (!ReadFirstImage(gif, length, first)) {
        DGifCloseFile(gif, &error);
        ReleaseFirstImage(first);
        log::Write(log::kDetail, "ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(TW_ALLOC(size_t(width) * size_t(height) * 4, true));
    outWidth = width;
    outHeight = height;
    // The image's own colour map applies to it; the global one otherwise.
    const ColorMapObject* colours = first.colours ? first.colours : gif->SColorMap;
    if (first.raster && colours && colours->Colors) {
        // The image fills its own rectangle of the screen; what lies outside the screen is dropped.
        for (int64_t y = 0; y < first.height; ++y) {
            const int64_t sy = first.top + y;
            if (sy < 0 || sy >= height) continue;
            const uint8_t* raster = first.raster + y * first.width;
            for (int64_t x = 0; x < first.width; ++x) {
                const int64_t sx = first.left + x;
                if (sx < 0 || sx >= width) continue;
                const int index = raster[x];
                // An index the colour map does not have is left transparent black.
                if (index >= colours->ColorCount) continue;
                uint8_t* out = pixels + (size_t(sy) * size_t(width) + size_t(sx)) * 4;
                out[0] = colours->Colors[index].Red;
                out[1] = colours->Colors[index].Green;
                out[2] = colours->Colors[index].Blue;
                out[3] = index == first.transparent ? 0 : 255;
            }
        }
    }
    ReleaseFirstImage(first);
    DGifCloseFile(gif, &error);
    if (bleed) Bleed(pixels, width, height);
    return pixels;
}

}  // namespace tw
