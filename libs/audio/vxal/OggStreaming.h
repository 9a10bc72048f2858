// Streaming channels and decoder threads. A channel decodes one Ogg Vorbis stream (a file, or an
// image kept in memory) a block at a time into two buffers that it queues and re-queues on a
// voice's source. A thread record owns a fixed row of channels and one thread that wakes every
// 16 ms, applies the commands the engine queued for its channels and refills played buffers. The
// engine thread never touches a decoder: it queues commands and reads state under the record's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "audio/vxal/OggDecoder.h"

namespace vxal {

struct SoundAsset;
struct Noise;
struct SOggThread;

// Decoder-side status of a channel.
enum OggStatus : int32_t {
    kOggClosed = 0,
    kOggOpening = 1,    // waiting for the file-open hook's answer
    kOggOpened = 2,     // open, not yet primed
    kOggPlaying = 3,
    kOggPlayingLooped = 4,
    kOggEnded = 5,      // end of data; closed within the same pass
};

// Command bits queued for a channel; a play command combines its bits.
constexpr uint8_t kOggCmdPlay = 0x01;
constexpr uint8_t kOggCmdLoop = 0x02;
constexpr uint8_t kOggCmdSeek = 0x04;  // with play: start at the requested position
constexpr uint8_t kOggCmdStop = 0x08;
constexpr uint8_t kOggCmdPause = 0x10;
constexpr uint8_t kOggCmdResume = 0x20;

constexpr int32_t kOggHalfBytes = 16384;
constexpr int32_t kOggBlockBytes = 2 * kOggHalfBytes;

// {frame offset inside a buffer's samples, stream position in frames at that offset}.
struct OggMarker {
    int64_t offset;
    int64_t position;
};
using OggMarkerList = std::vector<OggMarker>;

// What a play asks of a channel: taken from the voice on the engine thread when the play is queued.
struct OggPlayRequest {
    uint32_t listener_mask = 1;
    double start_seconds = 0;  // where to start; -1 for the asset's default start position
    bool loop = false;
    double loop_start = 0;  // seconds; both 0 when the voice sets none
    double loop_end = 0;
    int32_t instance_id = 0;  // the playback the voice holds
};

struct SOggChannel {
    SOggChannel();
    ~SOggChannel();
    SOggChannel(const SOggChannel&) = delete;
    SOggChannel& operator=(const SOggChannel&) = delete;

    // Two buffers and the 32 KB block; false when the block cannot be had.
    bool Init();

    SOggThread* owner = nullptr;  // receives the channel's messages; null for tracks and temporaries
    OggStream decoder;
    bool have_info = false;
    int32_t rate = 0;      // of the current link, once primed
    int32_t channels = 0;  // of the samples read: 1 or 2
    uint8_t* block = nullptr;
    uint8_t* halves[2] = {nullptr, nullptr};
    int32_t next_buffer = 0;
    int32_t buffers[2] = {0, 0};
    int32_t source = -1;
    int32_t voice_slot = -1;
    SoundAsset* stream_asset = nullptr;  // decoder-side copies of asset and voice
    Noise* stream_voice = nullptr;
    OggImage image;  // the stream asset's in-memory image and the read position in it
    int32_t status = kOggClosed;
    uint8_t looping = 0;
    int32_t start_offset = 0;  // milliseconds
    int64_t position = 0;      // frames after the last decoded block
    int64_t total = 0;
    int64_t loop_start = 0;
    int64_t loop_end = 0;
    std::deque<OggMarkerList> markers;  // one list per buffer queued on the source, oldest first
    uint8_t initialised = 0;
    uint8_t in_use = 0;
    int32_t state = 0;  // engine-visible: 0 stopped, 1 playing, 2 paused
    std::deque<uint8_t> commands;
    int64_t commands_this_pass = 0;
    SoundAsset* asset = nullptr;  // engine side, set by a play
    Noise* voice = nullptr;
    uint32_t listener_mask = 1;
    int32_t position_ms = 0;
    float requested_position = 0;  // seconds
    OggPlayRequest request;         // engine side, set by a play
    OggPlayRequest stream_request;  // decoder-side copy
    Noise* open_voice = nullptr;    // the voice whose stream is open, and its playback
    int32_t open_instance = 0;
    float last_gain = 1;
    int64_t track_position = 0;
    int64_t track_length = INT64_MAX;
};

struct SOggThread {
    SOggThread();
    ~SOggThread();
    SOggThread(const SOggThread&) = delete;
    SOggThread& operator=(const SOggThread&) = delete;

    char error_text[2048] = {};
    uint8_t error_pending = 0;
    uint8_t quit_requested = 0;
    uint8_t initialised = 0;
    SOggChannel* channels = nullptr;
    int32_t channel_count = 0;
    int32_t thread_index = -1;
    void* mutex = nullptr;
    void* thread = nullptr;
};

// Appends a formatted message (255 characters at most) to an error text of 2,048 bytes and sets
// its pending flag.
void OggAppendError(char* text, uint8_t* pending, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Engine-side channel operations on a record's row (rows outside the record do nothing).
// Play_Sound queues a play of the asset with what the request asks; -1 when the row does not
// exist or has no source, else the row.
int32_t OggChannelPlay(SOggThread* record, int32_t row, SoundAsset* asset, Noise* voice,
                       const OggPlayRequest& request);
void OggChannelPush(SOggThread* record, int32_t row, uint8_t command);
void OggChannelSetPause(SOggThread* record, int32_t row, bool pause);
void OggChannelStop(SOggThread* record, int32_t row);
void OggChannelSetPosition(SOggThread* record, int32_t row, float seconds);
int32_t OggChannelState(SOggThread* record, int32_t row);
void OggChannelSetLoopStart(SOggThread* record, int32_t row, double seconds);
void OggChannelSetLoopEnd(SOggThread* record, int32_t row, double seconds);
// Changes a channel's looping flag (the voice's loop state), effective from the next block.
void OggChannelSetLooping(SOggThread* record, int32_t row, bool loop);
// Copies the marker lists of the buffers queued on the channel's source (under the lock).
std::vector<OggMarkerList> OggChannelMarkers(SOggThread* record, int32_t row);

// One pass of a decoder thread: commands, then refills. False when the record asked it to quit
// (every open channel has been closed then).
bool OggThreadPass(SOggThread* record);
// The decoder thread's function: passes every 16 ms until asked to quit.
void OggThreadMain(void* record);

// Stream opening shared with the decoded-sound manager and sync groups: opens the channel's
// decoder over its stream asset's image (memory) and gives 0 or the decoder's code.
int OggOpenMemory(SOggChannel* channel, SoundAsset* asset);
// Closes a channel's stream: stops its source, takes its buffers off and clears the markers.
void OggCloseStream(SOggChannel* channel);

// Starts a source with a listener mask (the mask is set on the source itself as well, so that a
// play from another thread in between cannot give it another one).
void OggPlaySource(int32_t source, uint32_t listener_mask);

}  // namespace vxal
