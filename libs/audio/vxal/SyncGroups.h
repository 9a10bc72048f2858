// Sync groups: several compressed sounds (stems) decoded block by block on one thread, mixed
// sample for sample into one 16-bit block and played on the group's own source, so they never
// drift apart; each track's gain follows its asset's, ramped across a block. Also the streams:
// sound assets made at run time from an Ogg Vorbis file path.
#pragma once

#include <cstdint>
#include <deque>

#include "audio/vxal/OggStreaming.h"

namespace vxal {

struct SOggSyncGroup {
    SOggSyncGroup();
    ~SOggSyncGroup();
    SOggSyncGroup(const SOggSyncGroup&) = delete;
    SOggSyncGroup& operator=(const SOggSyncGroup&) = delete;

    char error_text[2048] = {};
    uint8_t error_pending = 0;
    uint8_t finished = 0;        // a track failed to open at start: the next tick destroys the group
    uint8_t quit_requested = 0;
    uint8_t thread_started = 0;
    SOggChannel* tracks = nullptr;
    int32_t track_capacity = 0;
    int32_t track_count = 0;
    int32_t group_id = -1;
    int64_t position = 0;  // frames on the group's timeline
    int32_t sample_rate = 0;
    int32_t format = 0;  // 0x1101 or 0x1103; 0 until the first track
    void* mutex = nullptr;
    void* thread = nullptr;
    int32_t state = 0;  // 0 stopped, 1 playing, 2 paused
    std::deque<int32_t> commands;  // 1 start, 8 stop, 16 pause, 32 resume
    uint8_t looping = 0;
    uint8_t* mix_block = nullptr;
    int16_t* halves[2] = {nullptr, nullptr};
    int32_t buffers[2] = {0, 0};
    int32_t source = 0;
    int32_t next_half = 0;
};

// One pass of a group's thread; false when the group finished or was asked to quit (the source has
// been stopped and the tracks closed then).
bool SyncGroupPass(SOggSyncGroup* group);
// Destroys a group as VXAL_SyncGroupDestroy does (stops its thread first) and empties its slot.
void SyncGroupDestroy(int32_t id);

// Adds an asset as a track of a group (the manager's play with a group index): the track index, -1
// when the group is full, 0 when the id names no group.
int32_t SyncGroupAddAsset(int32_t id, SoundAsset* asset);

// The group's position in seconds, -1 when the id names no group.
float GetSyncGroupTrackPos(int32_t id);

int32_t VXAL_SyncGroupCreate(int32_t looping, int32_t* out_id);
int32_t VXAL_SyncGroupDestroy(int32_t id);
int32_t VXAL_SyncGroupAddTrack(int32_t id, int32_t asset_id, int32_t* out_track);
int32_t VXAL_SyncGroupStart(int32_t id);
int32_t VXAL_SyncGroupStop(int32_t id);
int32_t VXAL_SyncGroupPause(int32_t id);
int32_t VXAL_SyncGroupResume(int32_t id);
int32_t VXAL_SyncGroupGetTrackPos(int32_t id, float* out_seconds);
int32_t VXAL_SyncGroupIsPlaying(int32_t id, bool* out);
int32_t VXAL_SyncGroupIsPaused(int32_t id, bool* out);
int32_t VXAL_SyncGroupSetDebug(int32_t flag);

int32_t VXAL_StreamCreate(const char* path, int32_t* out_id);
int32_t VXAL_StreamDestroy(int32_t id);

}  // namespace vxal
