/*
 * Writes the sound and audio group records of a WAD, then the waveform bytes those records refer
 * to. WriteSoundsToWAD queues a waveform path per group in a process-wide map and stores its queue
 * position in the sound's record. WriteWaveformsToWAD must therefore run afterwards: it puts group
 * 0 in the main WAD, each other non-empty group in its own file beside it, and empties the map.
 */
#include "wad/AudioWriters.h"

#include <fstream>
#include <iterator>

#include "wad/Wad.h"

namespace tw {

namespace {

bool LoadWaveform(const std::string& path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// The tests run in priority order: streamed beats the rest, and unCompressOnLoad beats compressed,
// so a new-audio sound with both of those set gives 103, not 102.
uint32_t SoundKindWord(const SoundDescription& sound) {
    if (sound.streamed) return sound.newAudio ? 100 : 1;
    if (!sound.newAudio) return 0;
    if (sound.unCompressOnLoad) return 103;
    return sound.compressed ? 102 : 101;
}

std::map<int32_t, std::vector<PendingWaveform>>& PendingWaveforms() {
    static std::map<int32_t, std::vector<PendingWaveform>> queues;
    return queues;
}

void WriteSoundsToWAD(WAD& wad, const std::vector<SoundDescription>& sounds) {
    wad.BeginChunk("SOND", 1, 16);
    WriteRecordList(wad, sounds.size(), [&](size_t i) {
        const SoundDescription& s = sounds[i];
        wad.WriteStringRef(s.name);
        wad.WriteUInt32(SoundKindWord(s));
        wad.WriteUInt32(0);
        wad.WriteStringRef(s.origName);
        wad.WriteUInt32(static_cast<uint32_t>(s.effects));
        wad.WriteFloat(s.volume);
        wad.WriteFloat(s.pan);
        wad.WriteUInt32(static_cast<uint32_t>(s.groupIndex));
        // Stays -1, written as 0xFFFFFFFF, when no waveform is queued.
        int32_t index = -1;
        // A negative group has no file to carry its waveform.
        if (!s.streamed && s.groupIndex >= 0) {
            std::vector<PendingWaveform>& queue = PendingWaveforms()[s.groupIndex];
            // Taken before the push, so it is the zero-based position within the group: a group's
            // third queued sound gets 2. Duplicate paths are queued again.
            index = static_cast<int32_t>(queue.size());
            queue.push_back({s.compressed ? s.oggCacheName : s.wavCacheName});
        }
        wad.WriteUInt32(static_cast<uint32_t>(index));
        wad.WriteFloat(s.audioLength);
    });
}

void WriteAudioGroupsToWAD(WAD& wad, const std::vector<std::string>& groups) {
    wad.BeginChunk("AGRP", 1, 16);
    WriteRecordList(wad, groups.size(), [&](size_t i) { wad.WriteStringRef(groups[i]); });
}

void WriteGroupWaveforms(WAD& wad, int32_t group, std::vector<std::string>* unreadable) {
    std::vector<PendingWaveform> queue = std::move(PendingWaveforms()[group]);
    // The emptied entry stays in the map, because WriteWaveformsToWAD is iterating over it when it
    // calls here.
    PendingWaveforms()[group].clear();
    std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(queue.size()));
    for (size_t i = 0; i < queue.size(); ++i) {
        std::vector<char> bytes;
        if (!LoadWaveform(queue[i].path, bytes)) {
            if (unreadable) unreadable->push_back(queue[i].path);
            // The slot is left unpatched but still counted, so later waveforms keep the indices
            // their sound records hold.
            continue;
        }
        wad.PatchOffset(slots[i]);
        wad.WriteUInt32(static_cast<uint32_t>(bytes.size()));
        wad.WriteBytes(bytes.data(), bytes.size());
    }
}

std::string AudioGroupFilePath(const std::string& gamePath, int32_t group) {
    const std::string file = "audiogroup" + std::to_string(group) + ".dat";
    const size_t last = gamePath.find_last_of("/\\");
    if (last == std::string::npos) return file;
    // The folder without the separators before the game's name; the root keeps its own.
    const size_t end = gamePath.find_last_not_of("/\\", last);
    // Only separators precede the name: "/game.win" gives "/audiogroup1.dat", while
    // "out//game.win" gives "out/audiogroup1.dat".
    if (end == std::string::npos) return gamePath.substr(0, 1) + file;
    return gamePath.substr(0, end + 1) + "/" + file;
}

WaveformsResult WriteWaveformsToWAD(WAD& wad) {
    WaveformsResult result;
    auto fail = [&](const std::string& file, const std::string& text) {
        // The first failure is kept; later ones leave its file and text alone.
        if (result.ok) result.errorFile = file, result.error = text;
        result.ok = false;
    };
    std::vector<std::string> unreadable;
    wad.BeginChunk("AUDO", 4, 4);
    WriteGroupWaveforms(wad, 0, &unreadable);
    for (auto& [group, queue] : PendingWaveforms()) {
        if (group == 0 || queue.empty()) continue;
        const std::string path = AudioGroupFilePath(wad.OutputPath(), group);
        result.groupFiles.push_back(path);
        WAD file(path, "audiogroup" + std::to_string(group) + ".dat", false);
        file.BeginChunk("AUDO", 4, 4);
        WriteGroupWaveforms(file, group, &unreadable);
        if (!file.Finish()) fail(path, file.ErrorText());
    }
    // Without this, the next WAD written in the process would continue from old queue positions.
    PendingWaveforms().clear();
    // Reported last, so a group file that failed to finish takes precedence.
    for (const std::string& path : unreadable) fail(path, "cannot read the waveform");
    return result;
}

}  // namespace tw
