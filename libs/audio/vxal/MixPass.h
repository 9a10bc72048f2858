// The mix pass: resamples every playing source to the device rate (linear interpolation on a
// 14-bit fixed-point position), spreads it over the output channels with gains ramped across the
// block, routes it into its bus, lets the mixer graph run the buses and converts to the device
// format. Then the sources advance by the block. Both run on the device's thread.
#pragma once

#include <cstdint>

namespace vxal {

class ALCdevice_struct;
struct ALsource;
struct ALbuffer;

// Fills frames frames of the device's format at output. With pan clear, sources are not panned
// and their gains do not ramp.
void MixPass(ALCdevice_struct* device, void* output, int32_t frames, bool pan);
// Moves every playing source with a current buffer on by frames device frames; sources that end
// go to the ended handler.
void AdvanceSources(ALCdevice_struct* device, int32_t frames);
// Once per device opened after a device change: waits until the lost output's time has passed
// and moves the sources on by it.
void CatchUpAfterReopen(ALCdevice_struct* device, int32_t frames);

// The fixed-point step of a source on a device: 64-bit, at most 2^30 (pitch and Doppler are
// unbounded), 0 for a NaN.
int64_t ResampleStep(int32_t buffer_frequency, float pitch_multiplier, float pitch, int32_t device_frequency);

// The voice layer's handler of sources that reached their end (called without the context lock).
using SourcesEndedHandler = void (*)(const int32_t* source_ids, int32_t count);
void SetSourcesEndedHandler(SourcesEndedHandler handler);

// Timing words shared with the device threads and the engine tick.
int64_t VxalLastMixTime();
void VxalSetLastMixTime(int64_t nanoseconds);
int64_t VxalExpectedEndTime();
// The process-wide default-device-changed flag: set at start, cleared by every device change.
bool VxalDefaultDeviceUnchanged();
void VxalSetDefaultDeviceUnchanged(bool unchanged);
// Back to the start: no block mixed, nothing to catch up, no device change seen (tests).
void VxalResetMixTiming();

}  // namespace vxal
