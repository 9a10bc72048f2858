// Damaged Ogg images through decoding on load and through streaming channels (from memory and from
// a file), under ASan: reported with the decoder's texts, a shorter sound or silence, never a crash
// or a read past the image.
#include <cstdio>
#include <random>

#include "OggFixture.h"

namespace vxal_test {
namespace {

using vxal::OggAudio;

// The Ogg page checksum (polynomial 0x04C11DB7, no reflection, start 0).
uint32_t OggCrc(const uint8_t* data, size_t size) {
    // The checksum runs from the top bit down: each byte enters at the top of the register and the
    // polynomial is applied whenever a set bit is shifted out. A single byte 0x01 becomes
    // 0x01000000, reaches 0x80000000 after seven shifts, and the eighth leaves 0x04C11DB7.
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// A page is a 27-byte header whose last byte counts the segments, a table with one length byte for
// each, and the segments themselves. One segment of 30 bytes gives 27 + 1 + 30 = 58. The header
// and table at this offset must lie inside the image, so it is called on intact images only.
size_t PageSize(const std::vector<uint8_t>& image, size_t at) {
    size_t segments = image[at + 26];
    size_t size = 27 + segments;
    for (size_t s = 0; s < segments; ++s) size += image[at + 27 + s];
    return size;
}

// The pages before the first that carries samples (granule position above 0): the headers alone.
std::vector<uint8_t> HeadersOnly(const std::vector<uint8_t>& image) {
    size_t at = 0;
    while (at + 27 <= image.size()) {
        int64_t granule = 0;
        std::memcpy(&granule, &image[at + 6], 8);
        // A page on which no packet ends carries granule position -1 and is passed over like the
        // header pages.
        if (granule > 0) break;
        at += PageSize(image, at);
    }
    // The size of the last page can point past the end of a cut image, hence the minimum.
    return {image.begin(), image.begin() + int64_t(std::min(at, image.size()))};
}

// The image with the sample rate of its identification header replaced (page checksum redone).
std::vector<uint8_t> WithRate(std::vector<uint8_t> image, uint32_t rate) {
    // The packet follows the header and the segment table. Within it the rate comes after the type
    // byte, the six letters of "vorbis", four bytes of version and one of channels: 1 + 6 + 4 + 1
    // = 12.
    size_t packet = 27 + image[26];
    std::memcpy(&image[packet + 12], &rate, 4);
    size_t size = PageSize(image, 0);
    // The checksum is defined over the page with its own field set to zero. Without a matching one
    // the page would be dropped, and a test would never reach the check of the rate.
    std::memset(&image[22], 0, 4);
    uint32_t crc = OggCrc(image.data(), size);
    std::memcpy(&image[22], &crc, 4);
    return image;
}

class OggBadInputTest : public OggFixture {
protected:
    // Decodes on load, streams from memory and streams from a file; returns nothing, the point is
    // that none of it crashes or reads past the image.
    void Feed(const std::vector<uint8_t>& image, const std::string& label) {
        SCOPED_TRACE(label);
        vxal::SoundAsset* asset = MemoryAsset(image, label.c_str());
        int32_t buffer = vxal::DecompressOgg(asset);
        // Being refused with 0 is as acceptable as getting a buffer; only a buffer that exists is
        // released.
        if (buffer != 0) {
            vxal::vxalBufferOwnsData(buffer);
            vxal::vxalDeleteBuffers(1, &buffer);
        }
        // An empty image has no data pointer to stream from. It still goes through decoding on
        // load above and through the file below.
        if (!image.empty()) {
            OggAudio().PlayOnSlot(0, asset, nullptr, {});
            Run(0, 12000);
            OggAudio().StopSound(0);
            // A stop is only carried out by a decoder pass, and no thread is running to make one,
            // so it is done by hand.
            vxal::OggThreadPass(OggAudio().threads[0]);
        }
        std::string path = testing::TempDir() + "ogg_bad_input.ogg";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
        // This asset lives on the stack, so its channel has to be closed by the stop and the pass
        // below before the function returns.
        vxal::SoundAsset streamed;
        streamed.streamed = streamed.compressed = 1;
        streamed.stream_path = path;
        OggAudio().PlayOnSlot(1, &streamed, nullptr, {});
        Run(1, 12000);
        OggAudio().StopSound(1);
        vxal::OggThreadPass(OggAudio().threads[1]);
        OggAudio().ReadSoundInfo(&streamed);
        std::remove(path.c_str());
        OggAudio().Update();
        // Whatever the damage was, neither channel may stay occupied. Slot 0 may have no channel
        // at all if nothing was played on it.
        for (int32_t slot : {0, 1}) {
            if (const vxal::SOggChannel* channel = OggAudio().FindChannel(slot)) {
                EXPECT_EQ(channel->in_use, 0);
            }
        }
    }
};

TEST_F(OggBadInputTest, TruncatedImages) {
    std::vector<uint8_t> image = ReadFixture("stereo48k_click.ogg");
    // The cuts fall at nothing, one byte, a page header without its segment table, the end of the
    // first page (58 bytes), the end of the headers, inside the audio, and one byte short of
    // complete.
    for (size_t size : {size_t(0), size_t(1), size_t(27), size_t(58), HeadersOnly(image).size(), image.size() / 3,
                        image.size() / 2, image.size() - 1})
        Feed({image.begin(), image.begin() + int64_t(size)}, "truncated to " + std::to_string(size));
    EXPECT_TRUE(Logged("Error -132 opening ogg stream for truncated to 0\n") ||
                Logged("opening ogg stream for truncated to 1\n"));
    EXPECT_TRUE(Logged("ov_open_callbacks returned "));
}

TEST_F(OggBadInputTest, HeaderOnlyImageGivesSilence) {
    std::vector<uint8_t> headers = HeadersOnly(ReadFixture("mono440.ogg"));
    vxal::SoundAsset* asset = MemoryAsset(headers, "headers");
    int32_t buffer = vxal::DecompressOgg(asset);
    // Both outcomes are allowed: no buffer, or a buffer that holds no samples.
    if (buffer != 0) {
        int32_t size = -1;
        vxal::vxalGetBufferi(buffer, vxal::AL_SIZE, &size);
        EXPECT_EQ(size, 0);
    }
    ASSERT_EQ(OggAudio().PlayOnSlot(0, asset, nullptr, {}), 0);
    Run(0, 2048);
    EXPECT_EQ(OggAudio().GetSoundState(0), 0);
    // ASSERT, so that the first non-zero byte ends the test instead of reporting every one.
    for (uint8_t byte : sink->bytes) ASSERT_EQ(byte, 0);
}

TEST_F(OggBadInputTest, FlippedBitsAndRandomBytes) {
    // A fixed seed damages the same bits on every run, so a failing round can be repeated from its
    // label.
    std::mt19937 random(20261216);
    for (const char* name : {"mono440.ogg", "stereo48k_click.ogg"}) {
        std::vector<uint8_t> image = ReadFixture(name);
        size_t headers = HeadersOnly(image).size();
        for (int round = 0; round < 12; ++round) {
            std::vector<uint8_t> damaged = image;
            int flips = 1 + int(random() % 8);
            // Every other round spares the headers, so that the damage reaches the decoding.
            size_t from = round % 2 ? headers : 0;
            // The offset is drawn from what remains after the start, so it stays inside the image.
            // The same bit can be hit twice and be restored.
            for (int f = 0; f < flips; ++f)
                damaged[from + random() % (damaged.size() - from)] ^= uint8_t(1u << (random() % 8));
            Feed(damaged, std::string(name) + " flipped " + std::to_string(round));
        }
    }
    for (int round = 0; round < 6; ++round) {
        // Between 64 and 4,063 bytes, so there is room for the four letters copied in below.
        std::vector<uint8_t> noise(64 + random() % 4000);
        for (uint8_t& byte : noise) byte = uint8_t(random());
        if (round % 2) std::memcpy(noise.data(), "OggS", 4);  // past the first check
        Feed(noise, "random " + std::to_string(round));
    }
    EXPECT_TRUE(Logged("ov_open_callbacks returned -132 -> Bitstream/page/packet is not Vorbis data.\n"));
}

TEST_F(OggBadInputTest, SampleRatesOutsideTheRangeAreRefused) {
    std::vector<uint8_t> image = ReadFixture("mono440.ogg");
    struct Case {
        uint32_t rate;
        bool refused;
    };
    // Both limits are inclusive: 1000 and 384000 still play, and one step outside either is
    // refused.
    for (const Case& c : {Case{999, true}, Case{1000, false}, Case{384000, false}, Case{384001, true}}) {
        SCOPED_TRACE(c.rate);
        // The log is emptied so that a refusal found below belongs to this rate.
        CapturedLog().clear();
        std::string name = "rate " + std::to_string(c.rate);
        vxal::SoundAsset* asset = MemoryAsset(WithRate(image, c.rate), name.c_str());
        int32_t buffer = vxal::DecompressOgg(asset);
        EXPECT_EQ(buffer == 0, c.refused);
        if (buffer != 0) vxal::vxalBufferOwnsData(buffer);
        EXPECT_EQ(Logged("Error: Failed to read vorbis info for " + name + "\n"), c.refused);
        // Starting to play succeeds even for a refused rate. The header is read only in a decoder
        // pass, so the refusal shows in the state after Run.
        ASSERT_EQ(OggAudio().PlayOnSlot(0, asset, nullptr, {}), 0);
        Run(0, 1024);
        EXPECT_EQ(OggAudio().GetSoundState(0), c.refused ? 0 : 1);
        OggAudio().StopSound(0);
        vxal::OggThreadPass(OggAudio().threads[0]);
    }
}

}  // namespace
}  // namespace vxal_test
