// Audio input: the capture endpoints listed by name, inputs opened by their position in that list,
// and per input a capture device whose thread converts every packet into 16-bit mono samples at
// 16,000 Hz and stores them in a ring of about two seconds that the main thread reads.
//
// The engine's shutdown calls VxalInputShutdown (every input stopped and closed, the tables emptied,
// handles counted from 0 again).
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/vxal/Devices.h"

namespace tw {
class CaptureBackend;
class CaptureStream;
struct CapturePacket;
}  // namespace tw

namespace vxal {

// 16-bit samples waiting to be read. It holds (size + write - read) mod size bytes and takes at most
// size - 2, so whole samples always fill it. Both ends go through the lock (a mutex hook).
struct CaptureRing {
    void* lock = nullptr;
    uint8_t* data = nullptr;  // from the allocation hook
    int32_t size = 0;
    int32_t read = 0;
    int32_t write = 0;
};

CaptureRing* CaptureRingCreate(int32_t size);
void CaptureRingDestroy(CaptureRing* ring);
// Bytes copied in (what does not fit is dropped, whole samples) or out (fewer when fewer wait).
int32_t CaptureRingWrite(CaptureRing* ring, const void* data, int32_t length);
int32_t CaptureRingRead(CaptureRing* ring, void* destination, int32_t length);
int32_t CaptureRingAvailable(CaptureRing* ring);

// A capture device: the stream of one endpoint of the capture back-end, its thread and its ring.
class ALCdevice_capture : public ALCdevice_struct {
public:
    explicit ALCdevice_capture(int32_t endpoint) : endpoint(endpoint) {}
    ~ALCdevice_capture() override;

    void OpenCapture(int32_t rate, int32_t bytes) override;
    void CloseCapture() override;
    void StartCapture() override { capturing.store(1); }
    void StopCapture() override { capturing.store(0); }
    void ReadCapturedSamples(void* destination, int32_t count) override;
    int32_t CapturedSamplesAvailable() override;

    // One pass of the capture thread: every waiting packet converted into the ring.
    void DrainPackets();
    // Converts one packet into the ring (the thread's work on a packet).
    void ConvertPacket(const tw::CapturePacket& packet);

    int32_t endpoint;  // position in the back-end's listing
    tw::CaptureStream* stream = nullptr;
    CaptureRing* ring = nullptr;
    int32_t stream_rate = 16000;
    int32_t stream_channels = 0;
    int32_t stream_bits = 0;
    std::atomic<uint8_t> capturing{0};         // packet data is stored only while set
    alignas(4) uint8_t conversion_area[8192];  // a packet's raw bytes, a part at a time
    int16_t sample_area[2048];                 // converted samples on their way to the ring

private:
    void StopCaptureThread();
    std::atomic<void*> thread_self{nullptr};  // the capture thread's handle, for the thread itself
    static void ThreadMain(void* argument);
};

// Entry points (main thread only).
int32_t VXAL_InputGetDeviceCount(int32_t* out_count);
// The name stays valid until the device list changes.
int32_t VXAL_InputGetDeviceName(int32_t index, const char** out_name);
// Open inputs plus released handles waiting for reuse: handles 0 to count - 1 cover every open input.
int32_t VXAL_InputGetOpenCount(int32_t* out_count);
int32_t VXAL_InputOpen(int32_t device_index, int32_t* out_handle);
int32_t VXAL_InputClose(int32_t handle);
int32_t VXAL_InputGetAvailable(int32_t handle, int32_t* out_bytes);
int32_t VXAL_InputRead(int32_t handle, void* destination, int32_t size);

// The capture device list: the endpoints' names one after another, each ended by a zero byte, the
// list by an empty text, in 1,024 bytes; rebuilt by every call.
const char* BuildCaptureDeviceList();

// Stops and closes every input and empties the input tables (engine shutdown).
void VxalInputShutdown();

// The back-end capture goes through; null restores SDL's. Tests install scripted endpoints.
void VxalSetCaptureBackend(tw::CaptureBackend* backend);
// The capture device of an open input, or none (tests drive its thread's work by hand).
ALCdevice_capture* VxalInputDevice(int32_t handle);

}  // namespace vxal
