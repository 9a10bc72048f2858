// The sound-asset registry: one record shape for sound assets, buffer sounds, play queues and
// streams, the four tables that hold them (the id's range of 100,000 picks the table), and the
// asset names beside the asset table with a name-to-index map; and the gain fader every record
// (and every voice and audio group) carries, with the fade list the tick advances.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxal {

struct Noise;

// A gain that can ramp linearly in time. Ramping faders sit on the fade list, which the tick
// advances; a record or voice that goes away takes its fader off the list first.
struct GainFader {
    float current = 1;
    float start_value = 1;
    float target = 1;
    float delta = 0;
    int64_t start_time = 0;  // nanoseconds of the library clock
    int64_t end_time = 0;
    float inverse_duration = 0;  // 1 / duration in nanoseconds
};

// Moves the fader to target over milliseconds (below 1: at once, and off the fade list).
void GainFaderSet(GainFader* fader, float target, int32_t milliseconds);
// The value of a ramp at now, without touching the fade list.
float GainFaderValueAt(const GainFader& fader, int64_t now);
// Advances every ramping fader to now; finished ones land exactly on their target and leave.
void FadeListAdvance(int64_t now);
void FadeListRemove(const GainFader* fader);
bool FadeListContains(const GainFader* fader);

// The library's record of one sound.
struct SoundAsset {
    std::string name;
    GainFader gain;
    float pitch = 1;
    double loop_start = 0;  // seconds
    double loop_end = 0;    // seconds; 0 plays to the end
    const uint8_t* data = nullptr;  // encoded data: a u32 byte length, then the bytes
    int32_t buffer_index = 0;       // buffer sounds: the caller's buffer index
    int32_t group_index = 0;        // index of the data within its audio group
    int32_t device_buffer = -1;     // -1 or 0: none
    uint8_t streamed = 0;           // played from a file through a decoder channel
    uint8_t compressed = 0;         // Ogg data decoded while it plays
    uint8_t decoded_on_load = 0;    // Ogg data decoded into a device buffer when prepared
    uint8_t destroyed = 0;          // streams: freed by the host, no longer found
    const uint8_t* compressed_data = nullptr;
    int32_t compressed_size = 0;
    std::string stream_path;
    float length = -1;  // seconds; -1 until known
    int32_t sample_rate = 0;
    int32_t channels = 1;
    float start_position = 0;  // seconds; where plays with offset -1 begin
    int32_t group_id = 0;
    int32_t queue_format = 0;    // play queues: 1 for 8-bit samples, else 16-bit
    int32_t queue_channels = 0;  // play queues: 1 stereo, else mono
    Noise* queue_voice = nullptr;
    uint8_t play_queue = 0;
    uint8_t events = 0;  // play queues: report played blocks
};

// 0 when the length is unknown or 0; else the loop end when set, else the length.
double EffectiveLoopEnd(const SoundAsset& asset);

// What the host tells the registry about a sound of the game file.
struct AudioAssetDesc {
    const char* name = nullptr;
    const char* file_path = nullptr;  // streamed sounds; may be null
    int32_t kind = 0;
    float volume = 1;
    int32_t group_id = 0;
    int32_t group_index = 0;
    float length = -1;
};

// The tables, for the library's own use. A null slot is free. The asset table and the name table
// always have the same length.
std::vector<SoundAsset*>& SoundAssetTable();
std::vector<std::string>& SoundAssetNames();
std::vector<SoundAsset*>& BufferSoundTable();
std::vector<SoundAsset*>& QueueTable();
std::vector<SoundAsset*>& StreamTable();

// The record an asset-range id names, or null (see the id ranges in Vxal.h).
SoundAsset* FindSoundAsset(int32_t id);
// The index the name map holds for a name (the first one entered), or -1.
int32_t FindSoundAssetByName(const char* name);

// Deletes the record's device buffer when it names a live one and sets the id to -1.
void FreeALBuffer(SoundAsset* asset);
// Frees the device buffer, forgets the queue voice, takes the fader off the fade list and deletes.
void DestroySoundAsset(SoundAsset* asset);
// Sample rate and channel count, asked of the data or the device buffer once and cached.
int32_t GetSampleRate(SoundAsset* asset);
int32_t GetNumChannels(SoundAsset* asset);

// Destroys every record of the four tables and empties them, the name table and the name map.
void SoundAssetsShutdown();

int32_t VXAL_AudioCreate(const AudioAssetDesc* desc, int32_t* out_id);
int32_t VXAL_AudioDestroy(int32_t id);
int32_t VXAL_AudioGroupSetAssetData(int32_t group_id, int32_t group_index, const void* data);
int32_t VXAL_AudioGetGroup(int32_t id, int32_t* out_group);
int32_t VXAL_AudioGetAsset(int32_t instance_id, int32_t* out_asset);

}  // namespace vxal
