#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// Shared arithmetic of the effects: parameter bounds, the 720-frame linear ramp and the one-pole
// smoother, and the store of a computed sample.

namespace vxal {

// Limited from above, then from below, so a NaN becomes the lower bound.
inline double ClampParamValue(double value, double low, double high) {
    if (value > high) value = high;
    return value >= low ? value : low;
}

// Integer parameters: clamped, then truncated toward zero.
inline int32_t ClampParamInt(double value, double low, double high) {
    return static_cast<int32_t>(ClampParamValue(value, low, high));
}

// A computed sample as stored in the block: beyond the float range it saturates instead of
// becoming infinite, which would poison every filter, line and tail downstream for good.
inline float ToSample(double value) {
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

// A parameter that glides to a new value over 720 frames.
struct LinearRamp {
    static constexpr int32_t kLength = 720;
    float target = 0;
    float current = 0;
    float step = 0;
    int32_t framesLeft = 0;

    void Set(float value) {
        target = current = value;
        step = 0;
        framesLeft = 0;
    }
    void Start(float value) {
        target = value;
        step = (target - current) / static_cast<float>(kLength);
        framesLeft = kLength;
    }
    // Once per frame, before the frame's samples.
    float Advance() {
        if (framesLeft < 1) {
            current = target;
            step = 0;
            framesLeft = 0;
        } else {
            --framesLeft;
            current += step;
        }
        return current;
    }
};

// One-pole smoothing toward a target: a = exp(-2 pi 200 / 48000) with pi in single precision,
// the same at every device rate.
struct SmoothedValue {
    static constexpr double kOnTarget = 0.02584021599565367;
    static constexpr double kOnCurrent = 0.9741597840043463;
    double target = 0;
    double current = 0;

    void Set(double value) { target = current = value; }
    double Advance() {
        current = target * kOnTarget + current * kOnCurrent;
        return current;
    }
};

}  // namespace vxal
