/*
 * Records from input devices and hands out 16-bit mono samples at 16,000 Hz through a locked ring
 * buffer. Each open device has a thread that pulls packets from the back-end's stream, converts
 * them and writes them to the ring; the caller's reads take them out on its own thread. Callers
 * pick a device by its position in a name list, open it for a handle, ask how much is available,
 * read, and close. The handle table and the name lists are file-level state that is used without a
 * lock here; only the ring is locked.
 */
#include "audio/vxal/Capture.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/Vxal.h"
#include "audioin/CaptureBackend.h"

namespace vxal {
namespace {

// What every input delivers.
constexpr int32_t kInputRate = 16000;
// Divided by the 16,000 Hz rate this gives the 2 passed to the back-end. The 64,000-byte ring
// holds about 2 seconds as well, since 16-bit output takes 32,000 bytes a second.
constexpr int32_t kStreamBytes = 32000;  // a 2-second stream buffer; the ring is twice that
constexpr size_t kListBytes = 1024;

// Null selects the SDL back-end.
tw::CaptureBackend* g_capture_backend = nullptr;
tw::CaptureBackend& CaptureBackendInUse() { return g_capture_backend ? *g_capture_backend : tw::SdlCaptureBackend(); }

// The capture device list and, for each name in it, the endpoint's position in the back-end's listing.
char g_capture_list[kListBytes];
// Runs parallel to the strings in g_capture_list: entry n belongs to the nth name, so both must be
// rebuilt together.
std::vector<int32_t> g_list_endpoints;

// The input device list: names in the order of the enumeration that last changed the set.
std::vector<std::string> g_input_names;

// One open device. The table entry owns the device, which is deleted on close or shutdown; the
// name is what stops a second open of the same device.
struct AudioInput {
    int32_t handle = 0;
    std::string name;
    ALCdevice_capture* device = nullptr;
    uint8_t active = 0;
};
std::unordered_map<int32_t, AudioInput> g_inputs;
// Closed handles are reused oldest first. If 1 is closed and then 0, the next opens get 1, then 0,
// and only then a new number.
std::deque<int32_t> g_free_handles;
int32_t g_next_handle = 0;

std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    // The list is a run of null-terminated names that ends with an empty one, so the walk stops at
    // the first empty string.
    for (const char* at = g_capture_list; *at; at += std::strlen(at) + 1) names.emplace_back(at);
    return names;
}

// Rebuilds the capture list; the input list takes its names only when the set of names changed,
// so that positions stay put while the same endpoints are there.
void RefreshInputDevices() {
    BuildCaptureDeviceList();
    std::vector<std::string> names = ListedNames();
    // Sorted copies are compared, so a mere change of order is ignored while a second device with
    // the same name still counts as a change.
    std::vector<std::string> sorted_new = names, sorted_old = g_input_names;
    std::sort(sorted_new.begin(), sorted_new.end());
    std::sort(sorted_old.begin(), sorted_old.end());
    if (sorted_new != sorted_old) g_input_names = std::move(names);
}

int32_t TakeHandle() {
    if (g_free_handles.empty()) return g_next_handle++;
    int32_t handle = g_free_handles.front();
    g_free_handles.pop_front();
    return handle;
}

AudioInput* FindActiveInput(int32_t handle) {
    auto found = g_inputs.find(handle);
    // An entry that is present but not active is treated like an unknown handle.
    return found != g_inputs.end() && found->second.active ? &found->second : nullptr;
}

int32_t NoActiveInput() { return VxalFail(kVxalNoSuchObject, "Handle did not map to an active audio input\n"); }

// The first listed endpoint of that name, opened and capturing into a fresh ring; none on failure.
ALCdevice_capture* OpenCaptureDevice(const std::string& name) {
    std::vector<std::string> names = ListedNames();
    auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        VxalLog(kVxalLogError, "could not find device %s\n", name.c_str());
        return nullptr;
    }
    // The position among the names is also the position in g_list_endpoints, which gives the
    // endpoint number the back-end expects.
    auto* device = new ALCdevice_capture(g_list_endpoints[size_t(found - names.begin())]);
    device->OpenCapture(kInputRate, kStreamBytes);
    // OpenCapture returns no result; a stream that is still null is the sign that it failed.
    if (!device->stream) {
        delete device;
        return nullptr;
    }
    return device;
}

float ClampedUnit(float x) {
    // NaN is the one value unequal to itself. It would pass through the clamp, and converting it
    // to an integer is undefined.
    if (!(x == x)) return 0.0f;  // NaN
    return std::clamp(x, -1.0f, 1.0f);
}

float CaptureFloatAt(const uint8_t* bytes, size_t index) {
    float value;
    // Copying the bytes avoids reading a float through a pointer that may not be aligned for one.
    std::memcpy(&value, bytes + index * 4, 4);
    return value;
}

}  // namespace

// ---- Ring ----

CaptureRing* CaptureRingCreate(int32_t size) {
    auto* ring = new CaptureRing;
    ring->lock = VxalMutexes().create();
    // At least 2 bytes, so the modulo arithmetic never divides by zero.
    ring->size = std::max(size, 2);
    ring->data = static_cast<uint8_t*>(VxalAllocator().allocate(size_t(ring->size)));
    return ring;
}

void CaptureRingDestroy(CaptureRing* ring) {
    if (!ring) return;
    VxalAllocator().release(ring->data);
    VxalMutexes().destroy(ring->lock);
    delete ring;
}

int32_t CaptureRingWrite(CaptureRing* ring, const void* data, int32_t length) {
    VxalLock hold(ring->lock);
    // Two bytes stay unused, because equal positions mean empty and a full ring would look the
    // same. With size 8 and both positions at 0, 6 bytes are free; once they are written, (8 + 0 -
    // 6 - 2) % 8 = 0.
    int32_t free = ((ring->size + ring->read - ring->write - 2) % ring->size + ring->size) % ring->size;
    // Odd lengths are rounded down so that half a sample is never stored. Data that does not fit
    // is left out, and the return value tells how much was taken.
    int32_t bytes = std::min(free & ~1, std::max(length, 0) & ~1);
    // A block that crosses the end is copied in two parts. With size 8, read at 4 and write at 6,
    // 4 bytes go in as 2 at the end and 2 at the start, and write becomes 10 % 8 = 2.
    int32_t first = std::min(bytes, ring->size - ring->write);
    std::memcpy(ring->data + ring->write, data, size_t(first));
    std::memcpy(ring->data, static_cast<const uint8_t*>(data) + first, size_t(bytes - first));
    ring->write = (ring->write + bytes) % ring->size;
    return bytes;
}

int32_t CaptureRingRead(CaptureRing* ring, void* destination, int32_t length) {
    VxalLock hold(ring->lock);
    int32_t available = (ring->size + ring->write - ring->read) % ring->size;
    // Reads what is there without waiting. If that is less than asked for, the rest of the
    // destination stays untouched.
    int32_t bytes = std::min(available, std::max(length, 0));
    int32_t first = std::min(bytes, ring->size - ring->read);
    std::memcpy(destination, ring->data + ring->read, size_t(first));
    std::memcpy(static_cast<uint8_t*>(destination) + first, ring->data, size_t(bytes - first));
    ring->read = (ring->read + bytes) % ring->size;
    return bytes;
}

int32_t CaptureRingAvailable(CaptureRing* ring) {
    VxalLock hold(ring->lock);
    return (ring->size + ring->write - ring->read) % ring->size;
}

// ---- Capture device ----

ALCdevice_capture::~ALCdevice_capture() {
    // The thread uses both the stream and the ring, so it is stopped before either is freed.
    StopCaptureThread();
    delete stream;
    CaptureRingDestroy(ring);
}

void ALCdevice_capture::OpenCapture(int32_t rate, int32_t bytes) {
    if (stream) CloseCapture();
    // Mono 32-bit is just a request. The stream may deliver another format, which is why the rate
    // it reports is kept for the conversion.
    const tw::CaptureFormat want{rate, 1, 32};
    int32_t result = 0;
    std::unique_ptr<tw::CaptureStream> opened =
        CaptureBackendInUse().Open(endpoint, want, rate > 0 ? bytes / rate : 0, &result);
    if (!opened) {
        VxalLog(kVxalLogError, "m_pDevice->Activate failed with return 0x%08x\n", unsigned(result));
        return;
    }
    const tw::CaptureFormat& got = opened->Format();
    VxalLog(kVxalLogInfo, "Using audio input with stream format: %d Hz - %d channel(s) - %d bits/sample\n", got.rate,
            got.channels, got.bits);
    stream_rate = got.rate;
    stream_channels = got.channels;
    stream_bits = got.bits;
    stream = opened.release();
    stream->Start();
    CaptureRingDestroy(ring);
    ring = CaptureRingCreate(2 * bytes);

    // Cleared first so that the new thread waits for its own handle and does not pick up one from
    // an earlier open.
    thread_self.store(nullptr);
    void* handle = nullptr;
    if (VxalThreads().create(&handle, ThreadMain, this)) {
        // The thread waits for this value before it starts its work; the second copy is the one
        // StopCaptureThread takes to end it.
        thread_self.store(handle);
        thread.store(handle);
    }
}

void ALCdevice_capture::CloseCapture() {
    if (stream) {
        // The stream is stopped, then the thread, and only then is the stream deleted, since the
        // thread may be in the middle of a packet. The ring stays until the next open or the
        // destructor.
        if (int32_t result = stream->Stop()) {
            VxalLog(kVxalLogError, "m_pAudioClient->Stop failed with return 0x%08x\n", unsigned(result));
        }
    }
    StopCaptureThread();
    delete stream;
    stream = nullptr;
}

void ALCdevice_capture::ReadCapturedSamples(void* destination, int32_t count) {
    // The ring never holds more than INT32_MAX bytes: a larger count reads what there is.
    if (ring && count > 0)
        CaptureRingRead(ring, destination, int32_t(std::min<int64_t>(int64_t(count) * 2, INT32_MAX - 1)));
}

int32_t ALCdevice_capture::CapturedSamplesAvailable() { return ring ? CaptureRingAvailable(ring) / 2 : 0; }

void ALCdevice_capture::StopCaptureThread() {
    // The exchange takes the handle out in one step, so closing and then destroying the device
    // ends the thread once.
    if (void* handle = thread.exchange(nullptr)) VxalThreads().destroy(handle);
}

void ALCdevice_capture::ThreadMain(void* argument) {
    auto* device = static_cast<ALCdevice_capture*>(argument);
    // The thread may run before the create hook has handed out its handle.
    void* handle;
    while (!(handle = device->thread_self.load())) VxalThreads().sleep(1);
    while (!VxalThreads().stop_requested(handle)) {
        device->DrainPackets();
        VxalThreads().sleep(10);
    }
}

// Empties the stream on each pass: it goes on until no packet is waiting or a call fails, and
// leaves the rest to the next pass.
void ALCdevice_capture::DrainPackets() {
    if (!stream || !ring) return;
    for (;;) {
        int32_t size = 0;
        if (int32_t result = stream->GetNextPacketSize(&size)) {
            VxalLog(kVxalLogError, "m_captureClient->GetNextPacketSize failed : 0x%08x\n", unsigned(result));
            return;
        }
        if (size <= 0) return;
        tw::CapturePacket packet;
        if (int32_t result = stream->GetBuffer(&packet)) {
            // No data came with it: the packet is skipped.
            VxalLog(kVxalLogError, "m_captureClient->GetBuffer failed to read data : 0x%08x\n", unsigned(result));
        } else {
            // A mismatch is only logged; the conversion goes by the packet's own frame count.
            if (packet.frames != size) {
                VxalLog(kVxalLogError,
                        "m_captureClient->GetBuffer returning pNumFramesToRead not as expected (%d != %d)\n",
                        packet.frames, size);
            }
            ConvertPacket(packet);
        }
        // Released even when GetBuffer failed, so that the loop moves on to the next packet.
        if (int32_t result = stream->ReleaseBuffer()) {
            VxalLog(kVxalLogError, "m_captureClient->ReleaseBuffer failed to release data : 0x%08x\n",
                    unsigned(result));
            return;  // the packet is still there: the next pass tries again
        }
    }
}

// Each output sample takes the frame at a 14-bit fixed-point position that moves by rate / 16,000
// frames (the nearest earlier frame, no interpolation); 16-bit mono passes one sample per frame.
// The packet goes through the conversion area a part at a time and the samples go to the ring
// whenever the sample area is full, so a packet of any size fits; once the ring is full the rest
// of the packet is dropped.
void ALCdevice_capture::ConvertPacket(const tw::CapturePacket& packet) {
    const int32_t channels = packet.channels, bits = packet.bits;
    const bool stereo_float = channels == 2 && bits == 32;
    const bool mono_float = channels == 1 && bits == 32;
    const bool mono_16 = channels == 1 && bits == 16;
    if (!stereo_float && !mono_float && !mono_16) {
        VxalLog(kVxalLogError, "Unhandled input format : %d channels, %d bits per sample\n", channels, bits);
        return;
    }
    if (packet.frames <= 0) return;
    // The step is in 1/16384 of a frame. 48,000 Hz gives 49152, or every third frame; 8,000 Hz
    // gives 8192, so each frame is used twice.
    const int64_t step = mono_16 ? 16384 : int64_t(double(stream_rate) / 16000.0 * 16384.0);
    // A step of 0 would leave the position where it is and the loop below would never end.
    if (step < 1) return;  // a rate below 1 Hz
    const int32_t frame_bytes = channels * bits / 8;
    const int32_t chunk_frames = int32_t(sizeof conversion_area) / frame_bytes;
    // Packets that are silent, have no data or arrive while capture is off are converted as zeros,
    // so the ring still fills at the stream's pace.
    const bool zeros = packet.silent || !capturing.load() || !packet.data;
    const auto* source = static_cast<const uint8_t*>(packet.data);

    int64_t position = 0;
    int32_t count = 0;
    // Empties the sample area into the ring. False means the ring took less than offered, which
    // ends the work on this packet.
    auto flush = [&] {
        int32_t bytes = count * 2;
        count = 0;
        return CaptureRingWrite(ring, sample_area, bytes) == bytes;
    };
    for (int64_t first = 0; first < packet.frames; first += chunk_frames) {
        const int32_t frames = int32_t(std::min<int64_t>(chunk_frames, packet.frames - first));
        const size_t bytes = size_t(frames) * size_t(frame_bytes);
        if (zeros) {
            std::memset(conversion_area, 0, bytes);
        } else {
            std::memcpy(conversion_area, source + size_t(first) * size_t(frame_bytes), bytes);
        }
        // The position runs on across the parts of a packet, so the spacing does not restart at a
        // part's edge. A step that lands beyond this part leaves its frame to a later one.
        for (int64_t frame; (frame = position >> 14) < first + frames; position += step) {
            const size_t at = size_t(frame - first);
            int16_t sample;
            if (mono_16) {
                std::memcpy(&sample, conversion_area + at * 2, 2);
            } else if (mono_float) {
                // Scaling by 32767 keeps both ends in range: 1.0 becomes 32767 and -1.0 becomes
                // -32767. Fractions are cut off, so 0.5 gives 16383.
                sample = int16_t(ClampedUnit(CaptureFloatAt(conversion_area, at)) * 32767.0f);
            } else {
                float left = ClampedUnit(CaptureFloatAt(conversion_area, 2 * at)) * 32767.0f;
                float right = ClampedUnit(CaptureFloatAt(conversion_area, 2 * at + 1)) * 32767.0f;
                // Stereo is mixed down by averaging: full scale on the left and silence on the
                // right give 16383.
                sample = int16_t((left + right) * 0.5f);
            }
            sample_area[count++] = sample;
            if (count == int32_t(std::size(sample_area)) && !flush()) return;
        }
    }
    if (count > 0) flush();
}

// ---- Lists ----

const char* BuildCaptureDeviceList() {
    // Zeroing the whole area also supplies the empty string that ends the list.
    std::memset(g_capture_list, 0, sizeof g_capture_list);
    g_list_endpoints.clear();
    std::vector<std::string> names = CaptureBackendInUse().Names();
    size_t used = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // An endpoint without a name is listed by its position.
        std::string name = names[i].empty() ? "Audio input " + std::to_string(i) : names[i];
        // The 2 covers the name's own terminator and the one that ends the list, so a first name
        // of 1022 characters just fits. Names after one that does not fit are left out too.
        if (used + name.size() + 2 > kListBytes) {
            VxalLog(kVxalLogError, "out of space for device string %d\n", int(i));
            break;
        }
        std::memcpy(g_capture_list + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
        g_list_endpoints.push_back(int32_t(i));
    }
    return g_capture_list;
}

// ---- Entry points ----

int32_t VXAL_InputGetDeviceCount(int32_t* out_count) {
    if (!out_count) return VxalNullArgument();
    RefreshInputDevices();
    *out_count = int32_t(g_input_names.size());
    return kVxalOk;
}

int32_t VXAL_InputGetDeviceName(int32_t index, const char** out_name) {
    if (!out_name) return VxalNullArgument();
    RefreshInputDevices();
    if (index < 0 || size_t(index) >= g_input_names.size()) {
        return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio input device\n");
    }
    *out_name = g_input_names[size_t(index)].c_str();
    return kVxalOk;
}

int32_t VXAL_InputGetOpenCount(int32_t* out_count) {
    if (!out_count) return VxalNullArgument();
    *out_count = int32_t(g_inputs.size() + g_free_handles.size());
    return kVxalOk;
}

int32_t VXAL_InputOpen(int32_t device_index, int32_t* out_handle) {
    if (!out_handle) return VxalNullArgument();
    RefreshInputDevices();
    if (device_index < 0 || size_t(device_index) >= g_input_names.size()) {
        return VxalFail(kVxalNoSuchObject, "Index does not map to an existing audio input device\n");
    }
    const std::string name = g_input_names[size_t(device_index)];
    AudioInput* input = nullptr;
    // Open inputs are matched by name, so two devices that share a name cannot be open at the same
    // time.
    for (auto& [handle, open] : g_inputs) {
        if (open.name == name) {
            input = &open;
            break;
        }
    }
    if (!input) {
        int32_t handle = TakeHandle();
        ALCdevice_capture* device = OpenCaptureDevice(name);
        if (!device) {
            VxalLog(kVxalLogError, "Error: Unable to open audio input device '%s'\n", name.c_str());
            // The handle was taken before the device was tried, so it goes back into the queue on
            // failure.
            g_free_handles.push_back(handle);
            return VxalFail(kVxalFailed, "Failed to open audio input device\n");
        }
        input = &g_inputs[handle];
        *input = {handle, name, device, 0};
    }
    if (input->active) return VxalFail(kVxalWrongState, "Audio input device is already active\n");
    input->device->StartCapture();
    input->active = 1;
    *out_handle = input->handle;
    return kVxalOk;
}

int32_t VXAL_InputClose(int32_t handle) {
    AudioInput* input = FindActiveInput(handle);
    if (!input) return NoActiveInput();
    input->device->StopCapture();
    input->device->CloseCapture();
    input->active = 0;
    // The device is deleted before the entry is erased, because erasing also ends the life of the
    // input pointer.
    delete input->device;
    g_inputs.erase(handle);
    g_free_handles.push_back(handle);
    return kVxalOk;
}

int32_t VXAL_InputGetAvailable(int32_t handle, int32_t* out_bytes) {
    if (!out_bytes) return VxalNullArgument();
    AudioInput* input = FindActiveInput(handle);
    if (!input) return NoActiveInput();
    *out_bytes = input->device->CapturedSamplesAvailable() * 2;
    return kVxalOk;
}

// Arguments are checked before the handle. Success does not mean the destination was filled: ask
// VXAL_InputGetAvailable first, as the number of bytes copied is not returned.
int32_t VXAL_InputRead(int32_t handle, void* destination, int32_t size) {
    if (!destination) return VxalNullArgument();
    if (size < 0) return VxalFail(kVxalOutOfRange, "Requested audio input data size cannot be less than 0\n");
    if (size % 2 != 0) return VxalFail(kVxalOutOfRange, "Requested audio input data size must be a multiple of 2\n");
    AudioInput* input = FindActiveInput(handle);
    if (!input) return NoActiveInput();
    input->device->ReadCapturedSamples(destination, size / 2);
    return kVxalOk;
}

// Numbering starts again at 0 afterwards, so handles from before the shutdown must not be used
// again. The chosen back-end stays in place.
void VxalInputShutdown() {
    for (auto& [handle, input] : g_inputs) {
        if (input.active) {
            input.device->StopCapture();
            input.device->CloseCapture();
            input.active = 0;
        }
        delete input.device;
    }
    g_inputs.clear();
    g_free_handles.clear();
    g_next_handle = 0;
}

// The pointer is kept, not owned, so the back-end must outlive its use here. It applies to later
// listings and opens; null goes back to SDL.
void VxalSetCaptureBackend(tw::CaptureBackend* backend) { g_capture_backend = backend; }

// Returns the device whether or not it is active, and null for an unknown handle. The table keeps
// ownership, so the pointer ends with the close of that input.
ALCdevice_capture* VxalInputDevice(int32_t handle) {
    auto found = g_inputs.find(handle);
    return found != g_inputs.end() ? found->second.device : nullptr;
}

}  // namespace vxal
