// QOI (the one source that defines the codec) and the bzip2-wrapped "qoz2" blob.
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include "images/QozImage.h"

#include <bzlib.h>
#include <qoi.h>

#include <cstdlib>
#include <cstring>

#include "images/VexaImage.h"

namespace tw {

namespace {

constexpr size_t kQoiHeaderSize = 14;
constexpr size_t kQoiEndMarkerSize = 8;
constexpr size_t kQoiMaxRun = 62;       // pixels one QOI_OP_RUN byte can stand for
constexpr size_t kQoiMaxPixelSize = 5;  // bytes of the largest op (QOI_OP_RGBA)

uint32_t ReadU32BE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t ReadU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void WriteU16LE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void WriteU32LE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Reads and checks a QOI header: magic, non-empty size of at most kMaxPixels, 3 or 4 channels,
// colour space 0 or 1.
bool ReadQoiHeader(const uint8_t* p, size_t length, QoiDescription& description) {
    if (length < kQoiHeaderSize || std::memcmp(p, "qoif", 4) != 0) return false;
    uint32_t w = ReadU32BE(p + 4);
    uint32_t h = ReadU32BE(p + 8);
    uint8_t channels = p[12];
    uint8_t colourSpace = p[13];
    if (w == 0 || h == 0 || channels < 3 || channels > 4 || colourSpace > 1) return false;
    if (uint64_t(w) * h > VexaImage::kMaxPixels) return false;
    description.width = w;
    description.height = h;
    description.channels = channels;
    description.colourSpace = colourSpace;
    return true;
}

// The largest QOI stream an image of this size can take: a header, five bytes a pixel and the end
// marker.
uint64_t MaxQoiLength(const QoiDescription& description) {
    return kQoiHeaderSize + uint64_t(description.width) * description.height * kQoiMaxPixelSize + kQoiEndMarkerSize;
}

}  // namespace

uint8_t* DecodeQoiPixels(const void* data, size_t length, QoiDescription& description, int channels) {
    if (!data || (channels != 0 && channels != 3 && channels != 4)) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    QoiDescription header;
    if (!ReadQoiHeader(bytes, length, header)) return nullptr;
    // One op byte stands for at most 62 pixels, so a header claiming more pixels than the data can
    // possibly encode is refused before the pixel buffer is allocated.
    if (length < kQoiHeaderSize + kQoiEndMarkerSize) return nullptr;
    uint64_t opBytes = length - kQoiHeaderSize - kQoiEndMarkerSize;
    if (uint64_t(header.width) * header.height > opBytes * kQoiMaxRun) return nullptr;
    if (length > 0x7FFFFFFFu) return nullptr;  // the library counts in int
    qoi_desc desc{};
    void* pixels = qoi_decode(bytes, int(length), &desc, channels);
    if (!pixels) return nullptr;
    description.width = desc.width;
    description.height = desc.height;
    description.channels = desc.channels;
    description.colourSpace = desc.colorspace;
    return static_cast<uint8_t*>(pixels);
}

uint8_t* EncodeQoiBytes(const void* pixels, uint32_t width, uint32_t height, size_t& outLength) {
    outLength = 0;
    if (!pixels) return nullptr;
    qoi_desc desc{width, height, 4, QOI_SRGB};
    int length = 0;
    void* qoi = qoi_encode(pixels, &desc, &length);
    if (!qoi || length <= 0) {
        std::free(qoi);
        return nullptr;
    }
    outLength = size_t(length);
    return static_cast<uint8_t*>(qoi);
}

bool QozImage::HasMagic(const void* blob, size_t length) {
    return blob && length >= 4 && ReadU32LE(static_cast<const uint8_t*>(blob)) == kMagic;
}

uint8_t* QozImage::Create(const void* pixels, size_t& outSize, const QoiDescription& description) {
    outSize = 0;
    if (!pixels) return nullptr;
    qoi_desc desc{description.width, description.height, description.channels, description.colourSpace};
    int qoiLength = 0;
    void* qoi = qoi_encode(pixels, &desc, &qoiLength);
    if (!qoi || qoiLength <= 0) {
        std::free(qoi);
        return nullptr;
    }
    double capacityReal = double(qoiLength) * 1.01 + 600.0;
    if (capacityReal >= 4294967295.0) {
        std::free(qoi);
        return nullptr;
    }
    auto capacity = static_cast<unsigned int>(capacityReal);
    auto* blob = static_cast<uint8_t*>(std::malloc(kHeaderSize + capacity));
    if (!blob) {
        std::free(qoi);
        return nullptr;
    }
    unsigned int compressedLength = capacity;
    int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(blob + kHeaderSize), &compressedLength,
                                          static_cast<char*>(qoi), unsigned(qoiLength), 9, 0, 0);
    std::free(qoi);
    // A failed compression would leave a blob that no reader can open: report it as no blob.
    if (result != BZ_OK) {
        std::free(blob);
        return nullptr;
    }
    WriteU32LE(blob, kMagic);
    WriteU16LE(blob + 4, description.width & 0xFFFF);
    WriteU16LE(blob + 6, description.height & 0xFFFF);
    WriteU32LE(blob + 8, uint32_t(qoiLength));
    outSize = kHeaderSize + compressedLength;
    return blob;
}

uint8_t* QozImage::Decode(const void* blob, size_t length, QoiDescription& description, int channels) {
    if (!HasMagic(blob, length) || length <= kHeaderSize) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(blob);
    const uint32_t qoiLength = ReadU32LE(bytes + 8);
    if (qoiLength < kQoiHeaderSize + kQoiEndMarkerSize || length - kHeaderSize > 0xFFFFFFFFu) return nullptr;

    // The stream is inflated in two steps: first the QOI header, which gives the real size (the
    // blob's own width and height keep only 16 bits), so that the stored length can be checked
    // against what such an image may take before the buffer of that length is allocated.
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 1) != BZ_OK) return nullptr;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes + kHeaderSize));
    stream.avail_in = unsigned(length - kHeaderSize);
    uint8_t header[kQoiHeaderSize];
    stream.next_out = reinterpret_cast<char*>(header);
    stream.avail_out = kQoiHeaderSize;
    int result = BZ_OK;
    while (stream.avail_out > 0 && result == BZ_OK) {
        unsigned before = stream.avail_in + stream.avail_out;
        result = BZ2_bzDecompress(&stream);
        if (result == BZ_OK && stream.avail_in + stream.avail_out == before) break;  // no progress
    }
    QoiDescription inner;
    if (stream.avail_out != 0 || (result != BZ_OK && result != BZ_STREAM_END) ||
        !ReadQoiHeader(header, kQoiHeaderSize, inner) || qoiLength > MaxQoiLength(inner)) {
        BZ2_bzDecompressEnd(&stream);
        return nullptr;
    }
    auto* qoi = static_cast<uint8_t*>(std::malloc(qoiLength));
    if (!qoi) {
        BZ2_bzDecompressEnd(&stream);
        return nullptr;
    }
    std::memcpy(qoi, header, kQoiHeaderSize);
    stream.next_out = reinterpret_cast<char*>(qoi + kQoiHeaderSize);
    stream.avail_out = qoiLength - unsigned(kQoiHeaderSize);
    while (result == BZ_OK && stream.avail_out > 0) {
        unsigned before = stream.avail_in + stream.avail_out;
        result = BZ2_bzDecompress(&stream);
        if (result == BZ_OK && stream.avail_in + stream.avail_out == before) break;
    }
    size_t produced = qoiLength - stream.avail_out;
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_OK && result != BZ_STREAM_END) {
        std::free(qoi);
        return nullptr;
    }
    uint8_t* pixels = DecodeQoiPixels(qoi, produced, description, channels);
    std::free(qoi);
    return pixels;
}

void QozImage::FreePixels(void* pixels) { std::free(pixels); }

}  // namespace tw
