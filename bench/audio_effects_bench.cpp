// The mixing core's effects at 48 kHz stereo in 480-frame blocks (a 10 ms device period): the
// time of one block per effect type, and of a bus's eight slots filled. The counter "per_frame" is
// the time of one output frame in seconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/vxal/AudioEffect.h"

namespace {

constexpr int32_t kFrames = 480;
constexpr int32_t kChannels = 2;
constexpr vxal::AudioDeviceFormat kFormat{48000, kChannels};

// Parameters after the bypass flag, chosen so that every stage does its full work.
std::vector<double> Params(vxal::EffectType type) {
    using vxal::EffectType;
    switch (type) {
        case EffectType::Bitcrusher: return {0, 1, 4, 8, 0.7};
        case EffectType::Delay: return {0, 0.25, 0.5, 0.5};
        case EffectType::Gain: return {0, 0.8};
        case EffectType::HPF2: return {0, 200, 1};
        case EffectType::LPF2: return {0, 8000, 1};
        case EffectType::Reverb1: return {0, 0.7, 0.3, 0.4};
        case EffectType::Tremolo: return {0, 5, 0.8, 0.25, 2};
        case EffectType::PeakEQ:
        case EffectType::HiShelf:
        case EffectType::LoShelf: return {0, 1000, 2, 2};
        case EffectType::EQ: return {0};
        case EffectType::Compressor: return {0, 1, 0.3, 4, 0.01, 0.1, 1};
    }
    return {0};
}

std::shared_ptr<vxal::AudioEffect> Make(vxal::EffectType type) {
    std::vector<double> params = Params(type);
    params.resize(vxal::kEffectMaxParams, 0.0);
    return vxal::AudioEffectFactory(static_cast<int32_t>(type), params.data(), kFormat);
}

std::vector<float> Signal() {
    std::vector<float> block(kFrames * kChannels);
    for (int32_t i = 0; i < kFrames * kChannels; ++i) block[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    return block;
}

void ReportFrames(benchmark::State& state) {
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Effect(benchmark::State& state) {
    const auto type = static_cast<vxal::EffectType>(state.range(0));
    auto effect = Make(type);
    std::vector<vxal::AudioEffect*> bands;
    std::vector<std::shared_ptr<vxal::AudioEffect>> owned;
    if (type == vxal::EffectType::EQ) {
        // The script EQ's six bands: lo cut, lo shelf, two peaks, hi shelf, hi cut.
        for (auto kind : {vxal::EffectType::HPF2, vxal::EffectType::LoShelf, vxal::EffectType::PeakEQ,
                          vxal::EffectType::PeakEQ, vxal::EffectType::HiShelf, vxal::EffectType::LPF2}) {
            owned.push_back(Make(kind));
            static_cast<vxal::EQEffect&>(*effect).SetBand(static_cast<int32_t>(owned.size() - 1), owned.back());
        }
    }
    const std::vector<float> signal = Signal();
    std::vector<float> block = signal;
    for (auto _ : state) {
        block = signal;
        effect->Process(block.data(), kChannels, kFrames);
        benchmark::DoNotOptimize(block.data());
    }
    ReportFrames(state);
}
BENCHMARK(BM_Effect)->DenseRange(0, vxal::kEffectTypeCount - 1)->ArgName("type");

// A bus with its eight slots filled, as the mix pass runs them.
void BM_EightSlots(benchmark::State& state) {
    using vxal::EffectType;
    std::vector<std::shared_ptr<vxal::AudioEffect>> slots;
    for (auto kind : {EffectType::HPF2, EffectType::PeakEQ, EffectType::Compressor, EffectType::Delay,
                      EffectType::Reverb1, EffectType::Tremolo, EffectType::Bitcrusher, EffectType::Gain}) {
        slots.push_back(Make(kind));
    }
    const std::vector<float> signal = Signal();
    std::vector<float> block = signal;
    for (auto _ : state) {
        block = signal;
        for (auto& effect : slots) effect->Process(block.data(), kChannels, kFrames);
        benchmark::DoNotOptimize(block.data());
    }
    ReportFrames(state);
}
BENCHMARK(BM_EightSlots);

}  // namespace
