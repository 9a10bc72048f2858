// ApplyDrawState: the one place where the draw state reaches the GPU. It finds what changed since the
// state applied last, opens a pass when needed, writes the built-in uniforms, and picks the pipeline
// and bind group. Also the light state that the light built-ins fill.
#pragma once

#include <cstdint>

#include "render/RenderState.h"
#include "webgpu/webgpu.h"

namespace tw {

// What ApplyDrawState applied last.
struct AppliedState {
    RenderState state;
    SamplerStage stages[kSamplerStageCount];
    Matrix4 matrices[5];
    float viewport[4];
    int32_t texture;
    int32_t targets[5];  // four colour ids, depth id
    uint8_t valid;
};
AppliedState* GetAppliedState();

void ApplyDrawState();
// Grows with every ApplyDrawState.
uint64_t GetApplyCount();
const uint64_t* ApplyCounter();

// Light state, written by the light built-ins. `changed` asks for the light colours to be
// recomputed; every other write (a direction, a position, the ambient colour) is announced with
// NoteLightWrite, so that the quick batch join looks at the lights again.
struct LightState {
    float lightingEnable;  // 0 off
    float ambient[4];
    float direction[8][4];  // w = 1 for a directional light
    float posRange[8][4];   // range 0 = no point light
    float colour[8][4];
    float enable[8];
    uint8_t changed;
};
LightState* GetLightState();
// Light colours × their enables (all zero while lighting is off); recomputed when the state changed.
const float (*GetLightColours())[4];
bool LightingUniformsChanged();
// Grows whenever GetLightColours recomputes the colours (consuming the changed flag) and with
// every NoteLightWrite.
uint64_t GetLightEpoch();
// The counter itself, for the batcher's per-quad check.
const uint64_t* LightEpochCounter();
void NoteLightWrite();
// True when no light write happened since the epoch was read and the uploaded enable still matches:
// LightingUniformsChanged would answer as it did then.
bool LightsQuietSince(uint64_t epoch);

// Releases the bind groups used since the last submission (SubmitFrame).
void ReleaseFrameBindGroups();
int32_t BindGroupCacheCount();

// Forgets the applied copy, the light copy and the cached bind groups (exit, tests).
void ResetDrawState();

}  // namespace tw
