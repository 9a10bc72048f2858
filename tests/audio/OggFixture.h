// The Ogg tests' starting point: the mixing core over a file sink, voice sources handed to the Ogg
// manager, and thread hooks that start nothing, so that each test runs the decoder passes itself
// between the blocks it renders (no sleeping, the same output every run).
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/SyncGroups.h"

namespace vxal_test {

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KORVEL_OGG_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string FixturePath(const std::string& name) { return std::string(KORVEL_OGG_FIXTURES) + "/" + name; }

// libvorbisfile's decoding of a fixture: channels, rate and samples.
struct ReferencePcm {
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<int16_t> samples;
};

inline ReferencePcm ReadReference(const std::string& name) {
    std::ifstream in(std::string(KORVEL_OGG_REFERENCE) + "/" + name + ".s16", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ReferencePcm pcm;
    if (bytes.size() < 8) return pcm;
    std::memcpy(&pcm.channels, bytes.data(), 4);
    std::memcpy(&pcm.rate, bytes.data() + 4, 4);
    pcm.samples.resize((bytes.size() - 8) / 2);
    std::memcpy(pcm.samples.data(), bytes.data() + 8, pcm.samples.size() * 2);
    return pcm;
}

inline void* FakeThreadHandle() {
    static int handle;
    return &handle;
}
inline int FakeCreate(void** out, void (*)(void*), void*) {
    *out = FakeThreadHandle();
    return 1;
}
inline void FakeDestroy(void*) {}
inline void FakeSleep(uint32_t) {}
inline int FakeStopRequested(void*) { return 0; }

class OggFixture : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        Voices(8);
    }

    void TearDown() override {
        vxal::OggAudio().Shutdown();
        vxal::SoundAssetsShutdown();
        vxal::VXAL_SetThreadFunctions(nullptr);
        CoreFixture::TearDown();
    }

    // Gives the manager count voice sources.
    // (A restart tears the hooks down: they are put in again here.)
    void Voices(int32_t count) {
        vxal::OggAudio().Shutdown();
        static const vxal::VXAL_ThreadFunctions threads{FakeCreate, FakeDestroy, FakeSleep, FakeStopRequested};
        vxal::VXAL_SetThreadFunctions(&threads);
        sources.assign(size_t(count), 0);
        vxal::vxalGenSources(count, sources.data());
        vxal::OggAudio().Setup(4, sources.data(), count);
    }

    // A compressed asset over an image that the fixture keeps (exactly sized, so that ASan sees a
    // read past its end).
    vxal::SoundAsset* MemoryAsset(const std::vector<uint8_t>& image, const char* name = "sound") {
        assets.push_back(std::make_unique<vxal::SoundAsset>());
        vxal::SoundAsset* asset = assets.back().get();
        asset->name = name;
        asset->compressed = 1;
        asset->compressed_size = int32_t(image.size());
        if (!image.empty()) {
            images.push_back(std::make_unique<uint8_t[]>(image.size()));
            std::memcpy(images.back().get(), image.data(), image.size());
            asset->compressed_data = images.back().get();
        }
        return asset;
    }

    // One decoder pass of the record that serves slot, then frames rendered in blocks of 1,024
    // with a pass before each.
    void Run(int32_t slot, int32_t frames) {
        vxal::SOggThread* record = vxal::OggAudio().threads[size_t(slot % 4)];
        for (int32_t done = 0; done < frames; done += 1024) {
            vxal::OggThreadPass(record);
            sink->Render(std::min(1024, frames - done));
        }
    }

    bool Logged(const std::string& text) const {
        for (const LogLine& line : CapturedLog())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<int32_t> sources;
    std::vector<std::unique_ptr<uint8_t[]>> images;
    std::vector<std::unique_ptr<vxal::SoundAsset>> assets;
};

}  // namespace vxal_test
