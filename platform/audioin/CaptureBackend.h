// Where recorded sound comes from: a back-end lists the capture endpoints by name and opens one by
// its position in the last listing; an open stream hands out packets of frames, which its reader
// takes one at a time (size, get, release) from a thread of its own. Results are 0 for success,
// else a back-end's own non-zero code, which callers log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw {

// Bits 32 are float samples, 16 signed 16-bit ones, interleaved.
struct CaptureFormat {
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bits = 0;
};

struct CapturePacket {
    const void* data = nullptr;  // frames x channels x bits / 8 bytes, valid until released
    int32_t frames = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    bool silent = false;  // the endpoint had nothing to record: the data is to be read as zeros
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // What the stream delivers (it may differ from what was asked).
    virtual const CaptureFormat& Format() const = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    // Frames of the next waiting packet, 0 when none waits.
    virtual int32_t GetNextPacketSize(int32_t* frames) = 0;
    // The next waiting packet; it stays valid until ReleaseBuffer, which every GetBuffer is followed by.
    virtual int32_t GetBuffer(CapturePacket* packet) = 0;
    virtual int32_t ReleaseBuffer() = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // The active endpoints' names in enumeration order (empty without any); the listing is kept
    // for Open. A name may be empty when the endpoint has none.
    virtual std::vector<std::string> Names() = 0;
    // Opens endpoint index of the last listing asking for a format and a buffer of whole seconds;
    // a failure gives 0 and the back-end's code in result.
    virtual std::unique_ptr<CaptureStream> Open(int32_t index, const CaptureFormat& want, int32_t buffer_seconds,
                                                int32_t* result) = 0;
};

// Capture through SDL: float samples, mono or stereo, at the rate SDL's endpoint prefers.
CaptureBackend& SdlCaptureBackend();

}  // namespace tw
