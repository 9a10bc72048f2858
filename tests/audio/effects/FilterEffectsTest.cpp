// The five second-order filters against the cookbook's response, computed here in double.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "EffectTestSupport.h"
#include "audio/vxal/FilterEffects.h"

namespace vxal {
namespace {

using fxtest::MakeEffect;
using fxtest::ProcessAll;

// Numerator b and denominator a of the transfer function. a0 is kept, not divided out, so a
// comparison with a filter's stored coefficients must divide by it.
struct Cookbook {
    double b0, b1, b2, a0, a1, a2;
};

// The cookbook's coefficients before normalisation, q used for the shelves too.
Cookbook CookbookFilter(EffectType type, double freq, double q, double gain, double rate) {
    // The gain is a linear amplitude and A its square root: a gain of 4 gives A = 2, and the peak
    // filter reaches A * A = 4 at its centre. The low-pass and high-pass formulas use neither.
    const double w = 2 * std::numbers::pi * freq / rate;
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q), A = std::sqrt(gain);
    const double r = 2 * std::sqrt(A) * alpha;
    switch (type) {
        case EffectType::HPF2: return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case EffectType::LPF2: return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case EffectType::PeakEQ: return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
        case EffectType::HiShelf:
            return {A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - r),
                    (A + 1) - (A - 1) * c + r,       2 * ((A - 1) - (A + 1) * c),      (A + 1) - (A - 1) * c - r};
        // Stands for LoShelf, the one filter type not named above.
        default:
            return {A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - r),
                    (A + 1) + (A - 1) * c + r,       -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - r};
    }
}

// Evaluates the transfer function on the unit circle, where z1 is a delay of one sample at this
// frequency. a0 is part of the denominator, so no normalisation is needed first.
double Magnitude(const Cookbook& k, double hertz, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hertz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((k.b0 + k.b1 * z1 + k.b2 * z2) / (k.a0 + k.a1 * z1 + k.a2 * z2));
}

// The amplitude of the component at `hertz` in a whole number of its periods.
double MeasuredAmplitude(const std::vector<float>& mono, size_t from, double hertz, double rate) {
    // Correlates the signal with a sine and a cosine. Over whole periods other harmonics and any
    // constant offset cancel, and hypot makes the result independent of the filter's phase shift.
    // `from` must be less than the size, or the division is by zero.
    double sine = 0, cosine = 0;
    const size_t count = mono.size() - from;
    for (size_t i = from; i < mono.size(); ++i) {
        const double phase = 2 * std::numbers::pi * hertz * static_cast<double>(i) / rate;
        sine += mono[i] * std::sin(phase);
        cosine += mono[i] * std::cos(phase);
    }
    return 2 * std::hypot(sine, cosine) / static_cast<double>(count);
}

TEST(SecondOrderFilter, SineGainsFollowTheCookbookResponse) {
    const struct {
        EffectType type;
        double freq, q, gain, probe;
    } cases[] = {
        {EffectType::LPF2, 1000, 1, 1, 250},      {EffectType::LPF2, 1000, 1, 1, 4000},
        {EffectType::LPF2, 2000, 8, 1, 2000},     {EffectType::HPF2, 1000, 1, 1, 250},
        {EffectType::HPF2, 5000, 2, 1, 12000},    {EffectType::PeakEQ, 1000, 2, 4, 1000},
        {EffectType::PeakEQ, 3000, 1, 0.1, 2000}, {EffectType::HiShelf, 4000, 1, 8, 12000},
        {EffectType::HiShelf, 4000, 1, 8, 500},   {EffectType::LoShelf, 300, 1, 0.25, 100},
        {EffectType::LoShelf, 300, 1, 0.25, 6000},
    };
    constexpr int32_t kRate = 48000;
    for (const auto& c : cases) {
        // At the centre of the 1000 Hz peak with gain 4, an input of 0.5 should come out at 2.0,
        // above full scale, so the filter must not clip. The low-pass with q 8 measured at its
        // cutoff gives 0.5 * 8 = 4.
        auto filter = MakeEffect(c.type, {c.freq, c.q, c.gain}, fxtest::kMono48k);
        // A settling second, then one measured second (a whole number of periods).
        auto block = fxtest::SineBlock(c.probe, 0.5, 2 * kRate, 1);
        // The filter starts from rest, so the beginning of its output holds a transient. Measuring
        // from sample kRate leaves that out.
        ProcessAll(*filter, block, 1);
        const double expected = 0.5 * Magnitude(CookbookFilter(c.type, c.freq, c.q, c.gain, kRate), c.probe, kRate);
        EXPECT_NEAR(MeasuredAmplitude(block, kRate, c.probe, kRate), expected, 1e-4 + expected * 1e-4)
            << "type " << static_cast<int>(c.type) << " at " << c.probe << " Hz";
    }
}

// With gain 1, A is 1 and the numerator equals the denominator, so the response is exactly 1. The
// filter still computes its recursion and rounds, hence a tolerance instead of equality. Low
// cutoffs and a q of 100 put the poles close to the unit circle, where rounding errors build up
// most.
TEST(SecondOrderFilter, UnityGainPeakAndShelvesPassTheInput) {
    for (EffectType type : {EffectType::PeakEQ, EffectType::HiShelf, EffectType::LoShelf}) {
        for (double freq : {30.0, 1000.0, 15000.0}) {
            for (double q : {1.0, 7.0, 100.0}) {
                auto filter = MakeEffect(type, {freq, q, 1});
                auto block = fxtest::NoiseBlock(4000, 2, 21);
                const auto input = block;
                ProcessAll(*filter, block, 2);
                for (size_t i = 0; i < block.size(); ++i) {
                    ASSERT_NEAR(block[i], input[i], 1e-5) << static_cast<int>(type) << " " << freq << " " << q;
                }
            }
        }
    }
}

TEST(SecondOrderFilter, BypassPassesTheInputAndKeepsTheStateRunning) {
    auto bypassed = MakeEffect(EffectType::LPF2, {700, 4});
    auto steady = MakeEffect(EffectType::LPF2, {700, 4});
    bypassed->SetParam(0, 1);
    auto first = fxtest::NoiseBlock(900, 2, 8);
    const auto input = first;
    auto steadyFirst = input;
    ProcessAll(*bypassed, first, 2);
    ProcessAll(*steady, steadyFirst, 2);
    EXPECT_EQ(first, input);

    // With bypass off again, the second block matches from its first sample only if the filter's
    // state followed the bypassed input and the switch takes effect at once.
    bypassed->SetParam(0, 0);
    auto second = fxtest::NoiseBlock(900, 2, 9);
    auto steadySecond = second;
    ProcessAll(*bypassed, second, 2);
    ProcessAll(*steady, steadySecond, 2);
    EXPECT_EQ(second, steadySecond);
}

TEST(SecondOrderFilter, ADeviceResetKeepsTheCutoffAndRecomputesWithTheNewRate) {
    auto filter = MakeEffect(EffectType::LPF2, {30000, 2});
    EXPECT_EQ(filter->GetParam(1), 21600);
    filter->DeviceReset({44100, 2});
    // The stored cutoff stays at 21600 even though the limit at the new rate is 0.45 * 44100 =
    // 19845. A reset does not clamp it again; only a later SetParam applies the new bound.
    EXPECT_EQ(filter->GetParam(1), 21600);
    const Cookbook k = CookbookFilter(EffectType::LPF2, 21600, 2, 1, 44100);
    const auto& stored = fxtest::As<SecondOrderFilter>(filter).coefficients();
    // The filter stores its coefficients divided by a0, so the cookbook values are divided here
    // too.
    EXPECT_NEAR(stored.b0, k.b0 / k.a0, 1e-6);
    EXPECT_NEAR(stored.a1, k.a1 / k.a0, 1e-6);
    EXPECT_NEAR(stored.a2, k.a2 / k.a0, 1e-6);
    // A new cutoff is bounded by the new rate.
    filter->SetParam(1, 30000);
    EXPECT_DOUBLE_EQ(filter->GetParam(1), 0.45 * 44100);
}

TEST(SecondOrderFilter, AHugeShelfGainGivesFiniteSamples) {
    for (EffectType type : {EffectType::PeakEQ, EffectType::HiShelf, EffectType::LoShelf}) {
        auto filter = MakeEffect(type, {1000, 1, std::numeric_limits<double>::infinity()});
        // Silence goes first, while the filter's state is still zero. Zero times an infinite or
        // NaN coefficient is NaN, so an output of exact zeros shows that the coefficients in use
        // are finite.
        std::vector<float> silence(256 * 2, 0.0f);
        ProcessAll(*filter, silence, 2);
        auto block = fxtest::NoiseBlock(256, 2, 4);
        ProcessAll(*filter, block, 2);
        for (float sample : silence) ASSERT_EQ(sample, 0.0f) << static_cast<int>(type);
        for (float sample : block) ASSERT_TRUE(std::isfinite(sample)) << static_cast<int>(type);
    }
}

}  // namespace
}  // namespace vxal
