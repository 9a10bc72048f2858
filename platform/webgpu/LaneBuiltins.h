// The WGSL built-in functions over batches of lanes (lane words, see ShaderLanes.h).
#pragma once

#include <cstdint>

#include "webgpu/ShaderLanes.h"

namespace tw::wgsl {
struct Type;
}

namespace tw::gpu {

// One call of a built-in. Each argument is its type's scalar leaves, each a row of kLanes words;
// the result is written the same way. Every lane below `lanes` is computed (these functions have
// no side effects); the executor keeps the lanes its mask allows.
struct LaneCall {
    int builtin = -1;                        // the front end's built-in index (wgsl::FindBuiltin)
    const wgsl::Type* result = nullptr;      // concrete types, as the checker matched the overload
    const wgsl::Type* params[4] = {};
    const uint32_t* args[4] = {};
    uint32_t argCount = 0;
    uint32_t* out = nullptr;
    uint32_t lanes = kLanes;
};

// Runs a value built-in; false when `builtin` is not one (textures, derivatives, atomics, barriers,
// workgroupUniformLoad and arrayLength are the executor's own).
bool CallLaneBuiltin(const LaneCall& call);

// What CallLaneBuiltin works out from a call's built-in and types, found once for a call made
// batch after batch (the executor's): the operation and the rows of each argument and the result.
struct LaneCallShape {
    uint8_t op = 0;  // 0: not a value built-in
    uint32_t argLeaves[4] = {1, 1, 1, 1};
    uint32_t outLeaves = 0;
};
LaneCallShape ShapeOf(const LaneCall& call);
// CallLaneBuiltin with the shape ShapeOf gave for the call's built-in and types.
bool CallLaneBuiltin(const LaneCall& call, const LaneCallShape& shape);

// Processors with AVX2 run the built-ins and the executor's instructions eight lanes wide; false
// keeps the baseline code (both give the same bits). For tests and measurements.
void UseWideLaneBuiltins(bool on);
// Whether the wide code runs: the processor has AVX2 and UseWideLaneBuiltins did not turn it off.
bool WideLanes();

enum class Derivative : uint8_t { X, Y, XFine, YFine, XCoarse, YCoarse, Width, WidthFine, WidthCoarse };

// dpdx / dpdy / fwidth and their fine and coarse forms over 2x2 quads (lane 4q+0 top-left, +1
// top-right, +2 bottom-left, +3 bottom-right): `leaves` rows of f32 words in, the same out.
void QuadDerivative(Derivative kind, const uint32_t* in, uint32_t leaves, uint32_t* out, uint32_t quads);

}  // namespace tw::gpu
