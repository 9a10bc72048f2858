#pragma once
// The audio chunks of a game file: "SOND" (a record per sound), "AGRP" (the audio-group names) and
// "AUDO" (the waveforms of audio group 0), and the audio-group files "audiogroup<g>.dat" that
// carry the waveforms of every other group beside the game file. Writing the sounds queues the
// waveform file of every sound that is not streamed; writing the waveforms drains the queues.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class WAD;

struct SoundDescription {
    std::string name;
    bool streamed = false;          // played from its own file: no waveform is queued
    bool newAudio = false;          // selects the newer kinds (100 to 103)
    bool unCompressOnLoad = false;  // decoded once when its group loads
    bool compressed = false;        // Ogg data; picks oggCacheName over wavCacheName
    std::optional<std::string> origName;
    int32_t effects = 0;
    float volume = 1;
    float pan = 0;
    int32_t groupIndex = 0;
    std::string oggCacheName;  // waveform file of a compressed sound
    std::string wavCacheName;  // waveform file of an uncompressed sound
    float audioLength = 0;     // seconds
};

// The kind word the game reads: 1 or 100 streamed, 0, 103, 101 or 102 otherwise.
uint32_t SoundKindWord(const SoundDescription& sound);

// One queued waveform: the path of its file, read when the waveforms are written.
struct PendingWaveform {
    std::string path;
};
// Queued waveforms by audio group, in ascending group order; lives for the process.
std::map<int32_t, std::vector<PendingWaveform>>& PendingWaveforms();

// "SOND": a 40-byte record per sound, in order. A sound that is not streamed queues its waveform
// in its group's list and records its index there; a streamed sound (or one of a negative group,
// which no file could carry) records -1.
void WriteSoundsToWAD(WAD& wad, const std::vector<SoundDescription>& sounds);
// "AGRP": a name reference per group.
void WriteAudioGroupsToWAD(WAD& wad, const std::vector<std::string>& groups);
// The AUDO payload of one group's queue ({count, offsets, {u32 size, bytes} ...}); the queue is
// emptied. A waveform file that cannot be read leaves its slot 0 and is named in `unreadable`.
void WriteGroupWaveforms(WAD& wad, int32_t group, std::vector<std::string>* unreadable = nullptr);

// The path of a group's file beside the game file at `gamePath`.
std::string AudioGroupFilePath(const std::string& gamePath, int32_t group);

struct WaveformsResult {
    bool ok = true;
    std::string errorFile;                // the file of the first failure
    std::string error;                    // what went wrong with it
    std::vector<std::string> groupFiles;  // the group files written (also the unfinished ones)
};
// Group 0's waveforms into an "AUDO" chunk of the main file, then one little-endian game file per
// other queued group beside it: "FORM", "AUDO" at byte 8 (its count at 16) and an empty "STRG".
// Every queue is emptied, whatever fails.
WaveformsResult WriteWaveformsToWAD(WAD& wad);

}  // namespace tw
