// Shared by the posing files of the skeleton kit: degree constants and the frame a bone is
// placed in (its parent's world axes, or the skeleton's for the root).
#pragma once

#include <cmath>

struct spBone;
struct spSkeleton;

namespace kitpose {

constexpr float kPi = 3.1415926535897932385f;
constexpr float kDegRad = kPi / 180;
constexpr float kRadDeg = 180 / kPi;

// Angle differences folded into -180..180 (degrees) or -pi..pi (radians).
inline float Wrap180(float degrees) { return std::remainder(degrees, 360.0f); }
inline float WrapPi(float radians) { return std::remainder(radians, 2 * kPi); }

// A 2x2 matrix (columns (a, c) and (b, d)) with an origin; `rotation` (degrees) only where a
// frame has had one taken out.
struct ParentFrame {
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0, rotation = 0;
};

// The parent's world transform, or for a root the skeleton's scale and position.
ParentFrame FrameOf(const spBone* bone);
// The skeleton's scale; y negated while y points down. 1 without a skeleton.
float SkeletonScaleX(const spSkeleton* skeleton);
float SkeletonScaleY(const spSkeleton* skeleton);
// The parent's axes with its rotation removed (rotation says how much), scale and area kept.
ParentFrame NoRotationFrame(const ParentFrame& parent, float sx, float sy);
// A unit frame along the local rotation seen through the parent; reflected like the parent when
// keepReflection is set.
ParentFrame NoScaleFrame(const ParentFrame& parent, float sx, float sy, float rotation, bool keepReflection);
// The bone's world transform from its applied values.
void UpdateFromApplied(spBone* bone);

}  // namespace kitpose
