// The lowest layer of the audio library: one context holding the listener, the sources, the
// buffers, the distance model and the output device, in the manner of OpenAL 1.1 (its numbers are
// the interface). Every operation takes the context lock; failures only set the error words.
#pragma once

#include <cstdint>
#include <string>

namespace vxal {

class AudioBus;

// Error codes.
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;
constexpr int32_t AL_INVALID_OPERATION = 0xA004;
constexpr int32_t AL_OUT_OF_MEMORY = 0xA005;

// Source states and type.
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;
constexpr int32_t AL_UNDETERMINED = 0x1030;

// Source properties.
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_DOPPLER_SCALE = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
constexpr int32_t AL_DRY_MIX = 0xE000;

// Buffer properties.
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;

// Sample formats.
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE = 0x10013;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;

// Distance models.
constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr int32_t AL_INVERSE_DISTANCE_FADE = 0xD007;
constexpr int32_t AL_EXPONENT_DISTANCE_FADE = 0xD008;

// Context queries.
constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;
constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;

// Channels and bytes per sample of a format; 0 for an unknown one.
int32_t FormatChannels(int32_t format);
int32_t FormatBytesPerSample(int32_t format);

struct ALbuffer {
    ALbuffer* next = nullptr;
    ALbuffer* prev = nullptr;
    ALbuffer* queue_next = nullptr;
    ALbuffer* queue_prev = nullptr;
    const void* data = nullptr;  // the caller's memory, not copied
    int32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    int32_t format_copy = 0;
    int32_t size_copy = 0;
    int32_t bytes_per_frame = 0;
    int32_t loop_start = 0;
    int32_t loop_end = 0;
    int32_t frame_count = 0;
    uint8_t flags = 0;  // bit 0: owns its data
    int32_t id = 0;
    std::string name;
    struct ALsource* queued_on = nullptr;  // the source whose queue holds it
};

struct ALsource {
    ALsource* next = nullptr;
    ALsource* prev = nullptr;
    ALbuffer* queue_head = nullptr;
    ALbuffer* queue_tail = nullptr;
    int32_t buffers_queued = 0;
    int32_t buffers_processed = 0;
    int32_t listener_mask = 1;
    int32_t id = 0;
    int32_t state = AL_INITIAL;
    uint8_t first_block = 0;
    uint8_t dry_mix = 0;
    float gains_in_use[10] = {};  // nine output-channel gains and the pitch multiplier
    int64_t play_time = 0;
    int32_t delayed_frames = 0;
    float pitch = 1;
    float gain_in_use = 1;
    float gain = 1;
    float cone_outer_gain = 0;
    float min_gain = 0;
    float max_gain = 1;
    float cone_inner_angle = 360;
    float cone_outer_angle = 360;
    float reference_distance = 1;
    float max_distance = 3.40282347e38f;
    float rolloff_factor = 1;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    uint8_t relative = 0;
    uint8_t looping = 0;
    int32_t distance_model = AL_INVERSE_DISTANCE_CLAMPED;
    int32_t sample_offset = 0;
    int32_t offset_fraction = 0;  // 14-bit
    float doppler_scale = 1;
    ALbuffer* current_buffer = nullptr;
    int32_t source_type = AL_UNDETERMINED;
    float pitch_multiplier = 0;
    AudioBus* bus = nullptr;  // none: the main bus
};

class ALCdevice_struct;

struct ALCcontext {
    int32_t error = 0;
    int32_t distance_model = AL_INVERSE_DISTANCE;
    float listener_position[3] = {};
    float listener_velocity[3] = {};
    float listener_up[3] = {0, 1, 0};
    float listener_at[3] = {0, 0, -1};
    float listener_gain = 1;
    float metres_per_unit = 1;
    float doppler_factor = 1;
    float doppler_velocity = 1;
    float speed_of_sound = 343.3f;
    int32_t play_listener_mask = 1;
    void* lock = nullptr;
    ALsource* sources = nullptr;
    ALsource* sources_tail = nullptr;
    int32_t next_source_id = 1;
    ALsource* free_sources = nullptr;
    ALbuffer* buffers = nullptr;
    ALbuffer* buffers_tail = nullptr;
    int32_t next_buffer_id = 1;
    ALCdevice_struct* device = nullptr;
};

// The context: made over an open device (it owns it from then on) and freed with its records,
// after the device's thread has stopped. It goes before the mixer, which that thread also reads.
ALCcontext* vxalCreateContext(ALCdevice_struct* device);
void vxalDestroyContext();
ALCcontext* vxalGetContext();

// Sets both error words (the context's and the process-wide one).
void vxalSetError(ALCcontext* context, int32_t code);

void vxalGenSources(int32_t n, int32_t* ids);
void vxalDeleteSources(int32_t n, const int32_t* ids);
void vxalSourcePlay(int32_t id);
// Plays a source with the given listener mask (also left as the play mask) in one locked step, so
// that the engine thread and the decoder threads cannot swap each other's masks between the two.
void vxalSourcePlayWithMask(int32_t id, int32_t mask);
void vxalSourcePause(int32_t id);
void vxalSourceStop(int32_t id);
void vxalSourceListenerMask(int32_t id, int32_t mask);
void vxalSourcef(int32_t id, int32_t property, float value);
void vxalSourcei(int32_t id, int32_t property, int32_t value);
void vxalGetSourcef(int32_t id, int32_t property, float* out);
void vxalGetSourcei(int32_t id, int32_t property, int32_t* out);
void vxalSourceQueueBuffers(int32_t id, int32_t n, const int32_t* buffers);
void vxalSourceUnqueueBuffers(int32_t id, int32_t n, int32_t* buffers);

void vxalGenBuffers(int32_t n, int32_t* ids);
void vxalDeleteBuffers(int32_t n, const int32_t* ids);
bool vxalIsBuffer(int32_t id);
void vxalBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void vxalGetBufferi(int32_t id, int32_t property, int32_t* out);
void vxalBufferName(int32_t id, const char* name);
void vxalBufferOwnsData(int32_t id);
// A buffer over a RIFF WAVE image (the data points into it), or 0.
int32_t LoadWaveBuffer(const void* image, size_t length);

void vxalDistanceModel(int32_t model);
void vxalPlayListenerMask(int32_t mask);
ALCdevice_struct* vxalcGetContextsDevice();
const char* vxalcGetString(ALCdevice_struct* device, int32_t query);
void vxalcGetIntegerv(ALCdevice_struct* device, int32_t query, int32_t size, int32_t* out);
// Reads count captured 16-bit samples of a capture device (audio/vxal/Capture.h).
void vxalcCaptureSamples(ALCdevice_struct* device, void* destination, int32_t count);

// Record lookups for the layers above, to be called with the context lock held.
ALsource* FindSource(ALCcontext* context, int32_t id);
ALbuffer* FindBuffer(ALCcontext* context, int32_t id);

// The engine's current frame time, which play stamps on sources (the latest tick; "now" until the
// engine has ticked).
int64_t VxalFrameTime();
void VxalSetFrameTime(int64_t nanoseconds);

}  // namespace vxal
