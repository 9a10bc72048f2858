// RIFF WAVE images into buffers: the chunk walk, the formats taken, and damaged images.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CoreFixture.h"

using namespace vxal;

namespace {

// A WAVE image made of chunks, each padded to an even size as the format asks.
struct WaveImage {
    // The RIFF size field at bytes 4 to 7 stays 0 however many chunks follow, so the images that
    // load show that the loader does not rely on it.
    std::vector<uint8_t> bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};

    // The header holds the size without the pad byte: a LIST of 5 bytes takes 8 + 5 + 1 = 14 bytes
    // in the image and still says 5. With pad false an odd body ends the image at an odd length.
    WaveImage& Chunk(const char* id, std::vector<uint8_t> body, bool pad = true) {
        bytes.insert(bytes.end(), id, id + 4);
        Put32(uint32_t(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        if (pad && body.size() % 2) bytes.push_back(0);
        return *this;
    }
    // Builds a 16-byte body plus extra zero bytes. For 2 channels at 44100 Hz and 16 bits the byte
    // rate is 176400 and the frame size 4. With 65535 channels the frame size of 131070 is cut to
    // 16 bits and stored as 65534.
    WaveImage& Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
        std::vector<uint8_t> body;
        auto put16 = [&](uint16_t v) { body.insert(body.end(), {uint8_t(v), uint8_t(v >> 8)}); };
        auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
        put16(tag);
        put16(channels);
        put32(rate);
        put32(rate * channels * bits / 8);
        put16(uint16_t(channels * bits / 8));
        put16(bits);
        body.resize(body.size() + extra);
        return Chunk("fmt ", body);
    }
    // Little endian, as RIFF wants. The hostile images below call it directly to write a size that
    // disagrees with the bytes that follow.
    void Put32(uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
};

// The step of 7 is odd, so the byte values repeat only after 256 bytes.
std::vector<uint8_t> Samples(size_t count) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(i * 7);
    return out;
}

class Wave : public vxal_test::CoreFixture {
protected:
    // Loads from a heap copy of exactly the image's size, so a read past it is caught.
    int32_t Load(const std::vector<uint8_t>& image) {
        // Kept in a member because a loaded buffer points into these bytes; the next Load replaces
        // them, so a buffer's samples must be checked before that.
        held = std::vector<uint8_t>(image);
        held.shrink_to_fit();
        return LoadWaveBuffer(held.empty() ? nullptr : held.data(), held.size());
    }
    std::vector<uint8_t> held;
};

TEST_F(Wave, ChunkWalk) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        int32_t format;  // 0: no buffer
        int32_t frequency;
        int32_t size;
    };
    // In the row with the unpadded chunk, 12 + 24 + 8 + 3 gives 47 bytes, while the walk's next
    // even position is 48, one past the end. The last row has 11 bytes, one fewer than the RIFF
    // header needs.
    const Case cases[] = {
        {"odd LIST before fmt", WaveImage().Chunk("LIST", Samples(5)).Format(1, 1, 22050, 16).Chunk("data", Samples(8)).bytes,
         AL_FORMAT_MONO16, 22050, 8},
        {"stereo 8-bit, long fmt", WaveImage().Format(1, 2, 8000, 8, 2).Chunk("data", Samples(6)).bytes, AL_FORMAT_STEREO8,
         8000, 6},
        {"a later fmt wins", WaveImage().Format(1, 1, 8000, 8).Format(1, 2, 44100, 16).Chunk("data", Samples(8)).bytes,
         AL_FORMAT_STEREO16, 44100, 8},
        {"float tag", WaveImage().Format(3, 1, 48000, 32).Chunk("data", Samples(8)).bytes, 0, 0, 0},
        {"24-bit", WaveImage().Format(1, 1, 48000, 24).Chunk("data", Samples(6)).bytes, 0, 0, 0},
        {"cut data", [] {
             auto b = WaveImage().Format(1, 1, 48000, 16).Chunk("data", Samples(8)).bytes;
             // The data chunk still claims 8 bytes while 6 are left; the image is refused, not
             // shortened.
             b.resize(b.size() - 2);
             return b;
         }(), 0, 0, 0},
        {"data before fmt", WaveImage().Chunk("data", Samples(8)).Format(1, 1, 48000, 16).bytes, 0, 0, 0},
        {"short fmt", WaveImage().Chunk("fmt ", Samples(14)).Chunk("data", Samples(8)).bytes, 0, 0, 0},
        {"no data", WaveImage().Format(1, 1, 48000, 16).bytes, 0, 0, 0},
        {"odd chunk without its pad at the end", WaveImage().Format(1, 1, 48000, 16).Chunk("junk", Samples(3), false).bytes,
         0, 0, 0},
        {"rate 0", WaveImage().Format(1, 1, 0, 16).Chunk("data", Samples(8)).bytes, 0, 0, 0},
        {"not WAVE", [] {
             auto b = WaveImage().Format(1, 1, 48000, 16).Chunk("data", Samples(8)).bytes;
             b[8] = 'X';
             return b;
         }(), 0, 0, 0},
        {"header only", std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t id = Load(c.image);
        EXPECT_EQ(VxalDeviceError(), 0) << c.name;  // errors met on the way are cleared
        if (c.format == 0) {
            EXPECT_EQ(id, 0) << c.name;
            continue;
        }
        // An assertion, because Buffer(id) is dereferenced right after.
        ASSERT_NE(id, 0) << c.name;
        const ALbuffer* buffer = Buffer(id);
        EXPECT_EQ(buffer->format, c.format) << c.name;
        EXPECT_EQ(buffer->frequency, c.frequency) << c.name;
        EXPECT_EQ(buffer->size, c.size) << c.name;
        // The samples are the image's own bytes, not a copy.
        EXPECT_EQ(static_cast<const uint8_t*>(buffer->data) + c.size, held.data() + held.size() - (c.size % 2)) << c.name;
    }
}

// Damaged and hostile images give 0 or a buffer that lies inside the image, and never read past it.
TEST_F(Wave, DamagedImagesAreRefusedOrStayInside) {
    // 12 bytes of header, 18 of LIST with its pad, 24 of fmt and 72 of data make 126 bytes.
    const std::vector<uint8_t> valid =
        WaveImage().Chunk("LIST", Samples(9)).Format(1, 2, 44100, 16).Chunk("data", Samples(64)).bytes;
    std::vector<std::vector<uint8_t>> images;
    // Every prefix from 0 to 126 bytes, so both the empty and the whole image are included.
    for (size_t length = 0; length <= valid.size(); ++length) images.emplace_back(valid.begin(), valid.begin() + length);
    // A fixed seed gives the same damaged images on each run, so a failure can be repeated.
    std::mt19937 random(59);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> image = valid;
        int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f) image[random() % image.size()] ^= uint8_t(1u << (random() % 8));
        images.push_back(std::move(image));
    }
    // Writes the data header by hand, so the declared size can differ from the 32 bytes present.
    auto hostile = [](uint16_t channels, uint32_t rate, uint32_t data_size) {
        WaveImage image;
        image.Format(1, channels, rate, 16);
        image.bytes.insert(image.bytes.end(), {'d', 'a', 't', 'a'});
        image.Put32(data_size);
        auto body = Samples(32);
        image.bytes.insert(image.bytes.end(), body.begin(), body.end());
        return image.bytes;
    };
    images.push_back(hostile(65535, 48000, 32));
    images.push_back(hostile(2, 0, 32));
    images.push_back(hostile(2, 0xFFFFFFFF, 32));
    // Sizes near 2^32 catch 32-bit sums: adding 0xFFFFFFF0 to a position would move it back by 16,
    // and rounding 0xFFFFFFFF up to even would give 0.
    images.push_back(hostile(2, 48000, 0xFFFFFFF0));
    images.push_back(hostile(1, 48000, 0xFFFFFFFF));
    size_t loaded = 0;
    for (const auto& image : images) {
        int32_t id = Load(image);
        if (id == 0) continue;
        ++loaded;
        const ALbuffer* buffer = Buffer(id);
        const auto* data = static_cast<const uint8_t*>(buffer->data);
        ASSERT_GE(data, held.data());
        ASSERT_LE(data + buffer->size, held.data() + held.size());
        ASSERT_GT(buffer->frequency, 0);
        ASSERT_EQ(buffer->size % buffer->bytes_per_frame, 0);
        // Deleted before the next Load replaces the bytes the buffer points into.
        vxalDeleteBuffers(1, &id);
    }
    EXPECT_GT(loaded, 0u);  // some flips leave a playable image
    // The last five are the hostile images, so they must stay the last ones pushed.
    for (size_t i = images.size() - 5; i < images.size(); ++i) EXPECT_EQ(Load(images[i]), 0) << i;
}

}  // namespace
