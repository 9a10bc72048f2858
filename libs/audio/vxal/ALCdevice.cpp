/*
 * Keeps the audio layer's state, one global context holding linked lists of sources and buffers,
 * and gives access to it by integer id. Callers generate buffers and sources, attach sample data
 * with vxalBufferData, give a source one buffer or a queue of them, then start, pause, stop and
 * query it. The calls that reach into the lists take the context lock, because the device's thread
 * reads the same records. Failures are not returned but recorded through vxalSetError, and without
 * a context the calls do nothing. LoadWaveBuffer builds on these calls to turn a WAVE image in
 * memory into a buffer, and vxalDestroyContext stops the device before it frees anything.
 */
#include "audio/vxal/ALCdevice.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/vxal/Capture.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

// Null until vxalCreateContext and again after vxalDestroyContext. The public calls copy it to a
// local first and return early when it is null.
ALCcontext* g_context = nullptr;
// Nanoseconds set by VxalSetFrameTime; 0 means that no frame time is set. Relaxed order is enough
// because no other data is published through it.
std::atomic<int64_t> g_frame_time{0};

// Work under the context lock allocates nothing, does no I/O and logs nothing: records are made
// before the lock and freed after it.
class ContextLock {
public:
    // Scoped lock, so that the many early returns below, error returns included, release it. A
    // null context locks nothing.
    explicit ContextLock(ALCcontext* context) : context_(context) {
        if (context_) VxalMutexes().lock(context_->lock);
    }
    ~ContextLock() {
        if (context_) VxalMutexes().unlock(context_->lock);
    }
    // A copy would unlock the same mutex a second time in its destructor.
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

private:
    ALCcontext* context_;
};

// Adds the source at the tail of the active list and overwrites both of its links, so it must
// already be off any other list. The caller holds the context lock.
void Append(ALCcontext* context, ALsource* source) {
    source->next = nullptr;
    source->prev = context->sources_tail;
    if (context->sources_tail) {
        context->sources_tail->next = source;
    } else {
        context->sources = source;
    }
    context->sources_tail = source;
}

// Takes a source out of the active list in constant time. A missing neighbour means the source was
// the head or the tail, and then the context's own pointer is moved instead. Both links end up
// null, so a caller walking the list must save next beforehand.
void Unlink(ALCcontext* context, ALsource* source) {
    (source->prev ? source->prev->next : context->sources) = source->next;
    (source->next ? source->next->prev : context->sources_tail) = source->prev;
    source->next = source->prev = nullptr;
}

// True while a queue or a source's current_buffer still refers to the buffer. The free list is
// searched too, because vxalDeleteSources moves a source there without clearing its
// current_buffer. The caller holds the context lock.
bool BufferInUse(ALCcontext* context, const ALbuffer* buffer) {
    if (buffer->queued_on) return true;
    for (ALsource* source = context->sources; source; source = source->next) {
        if (source->current_buffer == buffer) return true;
    }
    for (ALsource* source = context->free_sources; source; source = source->next) {
        if (source->current_buffer == buffer) return true;
    }
    return false;
}

// NaN and both infinities fail here, so the two range checks below reject them as well.
bool Finite(float value) { return std::isfinite(value); }
bool NotNegative(float value) { return Finite(value) && value >= 0; }
bool InRange(float value, float low, float high) { return Finite(value) && value >= low && value <= high; }

// Assembles little-endian values byte by byte, which works at any alignment and on any host byte
// order.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// Channel count for a format code, 0 for an unknown one. Multiplied by FormatBytesPerSample it
// gives the frame size: 0x1103 has 2 channels of 2 bytes, so 4 bytes per frame.
int32_t FormatChannels(int32_t format) {
    switch (format) {
        case 0x1100: case 0x1101: case 0x10010: case 0x10012: return 1;
        case 0x1102: case 0x1103: case 0x10011: case 0x10013: return 2;
        case 0x10004: case 0x10005: case 0x1204: case 0x1205: case 0x1206: return 4;
        case 0x120A: case 0x120B: case 0x120C: return 6;
        case 0x120D: case 0x120E: case 0x120F: return 7;
        case 0x1210: case 0x1211: case 0x1212: return 8;
        default: return 0;
    }
}

int32_t FormatBytesPerSample(int32_t format) {
    switch (format) {
        case 0x1100: case 0x1102: case 0x10004: case 0x1204: case 0x120A: case 0x120D: case 0x1210: return 1;
        case 0x1101: case 0x1103: case 0x10005: case 0x1205: case 0x120B: case 0x120E: case 0x1211: return 2;
        case 0x10010: case 0x10011: case 0x1206: case 0x120C: case 0x120F: case 0x1212: return 4;
        case 0x10012: case 0x10013: return 8;
        default: return 0;
    }
}

// Narrower than the two tables above, which also know layouts of 4, 6, 7 and 8 channels. Each code
// accepted here has a non-zero entry in both tables, and vxalBufferData relies on that when it
// divides by the frame size. A code added here needs both entries.
static bool AcceptedByBufferData(int32_t format) {
    return (format >= 0x1100 && format <= 0x1103) || (format >= 0x10010 && format <= 0x10013);
}

// Records the code twice, on the context when there is one and as the device error. LoadWaveBuffer
// reads the device error to learn whether a call failed. A later error overwrites an earlier one.
void vxalSetError(ALCcontext* context, int32_t code) {
    if (context) context->error = code;
    VxalSetDeviceError(code);
}

// The lock is created before the context becomes visible through g_context, since other calls lock
// it as soon as they find it. The context takes over the device: vxalDestroyContext closes it.
ALCcontext* vxalCreateContext(ALCdevice_struct* device) {
    auto* context = new ALCcontext;
    context->lock = VxalMutexes().create();
    context->device = device;
    g_context = context;
    return context;
}

void vxalDestroyContext() {
    ALCcontext* context = g_context;
    if (!context) return;
    // The device's thread reads the context and the mixer: it stops before anything goes.
    if (context->device) {
        context->device->StopThread();
        context->device->Stop();
    }
    // Cleared before the records go, so a call made from here on finds no context and returns.
    g_context = nullptr;
    // A source sits on exactly one of these two lists, so walking both frees each record once.
    for (ALsource* list : {context->sources, context->free_sources}) {
        while (list) {
            ALsource* next = list->next;
            delete list;
            list = next;
        }
    }
    for (ALbuffer* buffer = context->buffers; buffer;) {
        ALbuffer* next = buffer->next;
        // Bit 0 of flags is set by vxalBufferOwnsData and means the samples are released with the
        // buffer. Without it the data still belongs to whoever passed it to vxalBufferData.
        if ((buffer->flags & 1) && buffer->data) VxalAllocator().release(const_cast<void*>(buffer->data));
        delete buffer;
        buffer = next;
    }
    // The device is closed while the lock still exists; the lock and the context that holds it go
    // last.
    if (context->device) vxalcCloseDevice(context->device);
    VxalMutexes().destroy(context->lock);
    delete context;
}

ALCcontext* vxalGetContext() { return g_context; }

// Searches active sources only, so the id of a deleted source is not found until vxalGenSources
// hands that record out again. The caller holds the context lock and must not use the pointer
// after releasing it.
ALsource* FindSource(ALCcontext* context, int32_t id) {
    for (ALsource* source = context->sources; source; source = source->next) {
        if (source->id == id) return source;
    }
    return nullptr;
}

ALbuffer* FindBuffer(ALCcontext* context, int32_t id) {
    // 0 stands for no buffer. This is what lets vxalSourcei detach a buffer with AL_BUFFER and 0.
    if (id == 0) return nullptr;
    for (ALbuffer* buffer = context->buffers; buffer; buffer = buffer->next) {
        if (buffer->id == id) return buffer;
    }
    return nullptr;
}

// While a frame time is set, sources started during that frame get the same play_time; otherwise
// the clock is read on each call. Setting the frame time to 0 returns to the clock.
int64_t VxalFrameTime() {
    int64_t time = g_frame_time.load(std::memory_order_relaxed);
    return time ? time : VxalNow();
}
void VxalSetFrameTime(int64_t nanoseconds) { g_frame_time.store(nanoseconds, std::memory_order_relaxed); }

// Takes records from the free list first and new ones after that. With n = 3 and one free record,
// that record is reused, fresh[0] and fresh[1] get new ids, and fresh[2] is deleted at the end.
// The array ids must have room for n values.
void vxalGenSources(int32_t n, int32_t* ids) {
    ALCcontext* context = g_context;
    if (!context || n <= 0 || !ids) return;
    // Fresh records are made before the lock; those the free list covers are dropped after it.
    std::vector<ALsource*> fresh;
    fresh.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) fresh.push_back(new ALsource);
    size_t used = 0;
    {
        ContextLock lock(context);
        for (int32_t i = 0; i < n; ++i) {
            ALsource* source = context->free_sources;
            if (source) {
                // The free list is linked through next alone, and Append clears next, so the head
                // has to move on first.
                context->free_sources = source->next;
            } else {
                source = fresh[used++];
                // Ids are given out once per record, not per request: a reused record keeps the id
                // it already had.
                source->id = context->next_source_id++;
            }
            Append(context, source);
            ids[i] = source->id;
        }
    }
    for (size_t i = used; i < fresh.size(); ++i) delete fresh[i];
}

// Moves the listed sources to the free list instead of deleting them; the memory is kept until
// vxalDestroyContext. The list is walked once and each source compared with the ids, so unknown
// and repeated ids have no effect.
void vxalDeleteSources(int32_t n, const int32_t* ids) {
    ALCcontext* context = g_context;
    if (!context || n <= 0 || !ids) return;
    ContextLock lock(context);
    for (ALsource* source = context->sources; source;) {
        // Saved first because Unlink clears next and the free list then reuses it.
        ALsource* next = source->next;
        bool listed = false;
        for (int32_t i = 0; i < n && !listed; ++i) listed = ids[i] == source->id;
        if (listed) {
            Unlink(context, source);
            source->next = context->free_sources;
            context->free_sources = source;
        }
        source = next;
    }
}

namespace {
// Shared by both play calls; a null mask means the context's current one applies. Storing a new
// mask and using it happen under one lock, so no other thread's mask can slip in between. The mask
// stays in force for later plays, even if the id is unknown.
void PlaySource(ALCcontext* context, int32_t id, const int32_t* mask) {
    int64_t now = VxalFrameTime();
    ContextLock lock(context);
    if (mask) context->play_listener_mask = *mask;
    if (ALsource* source = FindSource(context, id)) {
        source->state = AL_PLAYING;
        source->listener_mask = context->play_listener_mask;
        source->play_time = now;
        // Playing resets the start bookkeeping but not sample_offset, so a paused source goes on
        // from where it stood.
        source->first_block = 1;
        source->delayed_frames = 0;
    }
}
}  // namespace

void vxalSourcePlay(int32_t id) {
    if (ALCcontext* context = g_context) PlaySource(context, id, nullptr);
}

void vxalSourcePlayWithMask(int32_t id, int32_t mask) {
    if (ALCcontext* context = g_context) PlaySource(context, id, &mask);
}

void vxalSourcePause(int32_t id) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    if (ALsource* source = FindSource(context, id)) source->state = AL_PAUSED;
}

void vxalSourceStop(int32_t id) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    if (ALsource* source = FindSource(context, id)) {
        source->state = AL_STOPPED;
        // Marks the whole queue as processed, so that vxalSourceUnqueueBuffers can then take all
        // of its buffers back.
        source->buffers_processed = source->buffers_queued;
    }
}

void vxalSourceListenerMask(int32_t id, int32_t mask) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    if (ALsource* source = FindSource(context, id)) source->listener_mask = mask;
}

// Sets one float property. The value is checked whether or not the source exists: a bad value
// records AL_INVALID_VALUE, while a good value for an unknown id is ignored without an error.
void vxalSourcef(int32_t id, int32_t property, float value) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    ALsource* source = FindSource(context, id);
    // Every value must be finite: an infinite gain, distance or pitch would reach the samples.
    auto set = [&](float ALsource::*field, bool ok) {
        if (!ok) return vxalSetError(context, AL_INVALID_VALUE);
        if (source) source->*field = value;
    };
    switch (property) {
        case AL_CONE_INNER_ANGLE: return set(&ALsource::cone_inner_angle, InRange(value, 0, 360));
        case AL_CONE_OUTER_ANGLE: return set(&ALsource::cone_outer_angle, InRange(value, 0, 360));
        case AL_PITCH:
            if (!NotNegative(value)) return vxalSetError(context, AL_INVALID_VALUE);
            // 0 is accepted but raised to 0.001, so the stored pitch stays above zero and the
            // source still advances. Negative values were refused on the line before.
            if (source) source->pitch = value < 0.001f ? 0.001f : value;
            return;
        case AL_GAIN: return set(&ALsource::gain, NotNegative(value));
        case AL_MIN_GAIN: return set(&ALsource::min_gain, InRange(value, 0, 1));
        case AL_MAX_GAIN: return set(&ALsource::max_gain, InRange(value, 0, 1));
        case AL_REFERENCE_DISTANCE: return set(&ALsource::reference_distance, NotNegative(value));
        case AL_ROLLOFF_FACTOR: return set(&ALsource::rolloff_factor, NotNegative(value));
        case AL_CONE_OUTER_GAIN: return set(&ALsource::cone_outer_gain, InRange(value, 0, 1));
        case AL_MAX_DISTANCE: return set(&ALsource::max_distance, NotNegative(value));
        case AL_DOPPLER_SCALE: return set(&ALsource::doppler_scale, InRange(value, 0, 1));
        case AL_SEC_OFFSET:
        case AL_SAMPLE_OFFSET: {
            if (!NotNegative(value)) return vxalSetError(context, AL_INVALID_VALUE);
            if (!source || !source->current_buffer) return;
            const ALbuffer* buffer = source->current_buffer;
            // Seconds become frames through the buffer's rate: 1.5 at 44100 Hz is frame 66150. The
            // comparison is made in double before the cast, so a huge value ends at frame_count
            // instead of overflowing int32_t.
            double frames = property == AL_SEC_OFFSET ? double(value) * buffer->frequency : double(value);
            source->sample_offset = frames >= buffer->frame_count ? buffer->frame_count : int32_t(frames);
            return;
        }
        case AL_BYTE_OFFSET:
            if (!NotNegative(value)) vxalSetError(context, AL_INVALID_VALUE);
            return;
        default: return vxalSetError(context, AL_INVALID_ENUM);
    }
}

void vxalSourcei(int32_t id, int32_t property, int32_t value) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    ALsource* source = FindSource(context, id);
    switch (property) {
        case AL_SOURCE_RELATIVE:
        case AL_LOOPING:
            if (value != 0 && value != 1) return vxalSetError(context, AL_INVALID_VALUE);
            // The conditional picks which of the two fields is assigned; the value is already
            // known to be 0 or 1.
            if (source) (property == AL_LOOPING ? source->looping : source->relative) = uint8_t(value);
            return;
        case AL_BUFFER: {
            if (!source) return;
            // A playing or paused source refuses a new buffer, since its position refers to the
            // current one. It must be stopped first.
            if (source->state != AL_STOPPED && source->state != AL_INITIAL) {
                return vxalSetError(context, AL_INVALID_VALUE);
            }
            // Both 0 and an unknown id give null here, which detaches the buffer.
            source->current_buffer = FindBuffer(context, value);
            source->sample_offset = 0;
            source->offset_fraction = 0;
            if (!source->current_buffer) source->buffers_processed = 0;
            return;
        }
        case AL_DISTANCE_MODEL:
            if (source) source->distance_model = value;
            return;
        case AL_DRY_MIX:
            if (source) source->dry_mix = value != 0;
            return;
        default: return vxalSetError(context, AL_INVALID_ENUM);
    }
}

// Reads one float property. Unlike the setters it reports an unknown id, as AL_INVALID_NAME, and
// on an error it leaves the out-value untouched.
void vxalGetSourcef(int32_t id, int32_t property, float* out) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    if (!out) return vxalSetError(context, AL_INVALID_VALUE);
    ALsource* source = FindSource(context, id);
    if (!source) return vxalSetError(context, AL_INVALID_NAME);
    // Offsets are reported only for a playing or paused source that has a buffer; in other states
    // they read as 0.
    bool live = (source->state == AL_PLAYING || source->state == AL_PAUSED) && source->current_buffer;
    switch (property) {
        case AL_CONE_INNER_ANGLE: *out = source->cone_inner_angle; return;
        case AL_CONE_OUTER_ANGLE: *out = source->cone_outer_angle; return;
        case AL_PITCH: *out = source->pitch; return;
        // Reads gain_in_use, whereas vxalSourcef writes gain, so a gain just set need not be the
        // value read back.
        case AL_GAIN: *out = source->gain_in_use; return;
        case AL_MIN_GAIN: *out = source->min_gain; return;
        case AL_MAX_GAIN: *out = source->max_gain; return;
        case AL_REFERENCE_DISTANCE: *out = source->reference_distance; return;
        case AL_ROLLOFF_FACTOR: *out = source->rolloff_factor; return;
        case AL_CONE_OUTER_GAIN: *out = source->cone_outer_gain; return;
        case AL_MAX_DISTANCE: *out = source->max_distance; return;
        case AL_SEC_OFFSET:
            *out = live && source->current_buffer->frequency > 0
                       ? float(double(source->sample_offset) / source->current_buffer->frequency)
                       : 0.0f;
            return;
        case AL_SAMPLE_OFFSET: *out = live ? float(source->sample_offset) : 0.0f; return;
        case AL_BYTE_OFFSET: *out = 0; return;
        case AL_DOPPLER_SCALE: *out = source->doppler_scale; return;
        default: return vxalSetError(context, AL_INVALID_ENUM);
    }
}

void vxalGetSourcei(int32_t id, int32_t property, int32_t* out) {
    ALCcontext* context = g_context;
    if (!context) return;
    // Stays 0 if vxalGetSourcef fails below, for example because the source was deleted between
    // the two locks.
    float value = 0;
    {
        // This scope ends before vxalGetSourcef is called, because that function takes the same
        // lock itself.
        ContextLock lock(context);
        if (!out) return vxalSetError(context, AL_INVALID_VALUE);
        ALsource* source = FindSource(context, id);
        if (!source) return vxalSetError(context, AL_INVALID_NAME);
        switch (property) {
            case AL_SOURCE_RELATIVE: *out = source->relative; return;
            case AL_LOOPING: *out = source->looping; return;
            // Tells only whether a buffer is attached, as 1 or 0; it is not the buffer's id.
            case AL_BUFFER: *out = source->current_buffer ? 1 : 0; return;
            case AL_SOURCE_STATE: *out = source->state; return;
            case AL_BUFFERS_QUEUED: *out = source->buffers_queued; return;
            case AL_BUFFERS_PROCESSED: *out = source->buffers_processed; return;
            case AL_SOURCE_TYPE: *out = source->source_type; return;
            case AL_DISTANCE_MODEL: *out = source->distance_model; return;
            case AL_CONE_INNER_ANGLE: case AL_CONE_OUTER_ANGLE: case AL_REFERENCE_DISTANCE:
            case AL_ROLLOFF_FACTOR: case AL_MAX_DISTANCE: case AL_SEC_OFFSET: case AL_SAMPLE_OFFSET:
            case AL_BYTE_OFFSET: case AL_DOPPLER_SCALE:
                break;
            default: return vxalSetError(context, AL_INVALID_ENUM);
        }
    }
    vxalGetSourcef(id, property, &value);
    // Truncated toward zero, saturating: the largest float distance does not fit an int.
    *out = value >= 2147483647.0f ? 2147483647 : int32_t(value);
}

// Appends buffers to the source's queue in the order given. Unknown ids are skipped, and a buffer
// that is already queued records an error without stopping the rest, so part of a request can take
// effect.
void vxalSourceQueueBuffers(int32_t id, int32_t n, const int32_t* ids) {
    ALCcontext* context = g_context;
    if (!context || n <= 0 || !ids) return;
    ContextLock lock(context);
    ALsource* source = FindSource(context, id);
    if (!source) return;
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* buffer = FindBuffer(context, ids[i]);
        if (!buffer) continue;
        // A buffer sits on one queue at a time: its queue links are its own.
        if (buffer->queued_on) {
            vxalSetError(context, AL_INVALID_OPERATION);
            continue;
        }
        buffer->queued_on = source;
        buffer->queue_next = nullptr;
        buffer->queue_prev = source->queue_tail;
        (source->queue_tail ? source->queue_tail->queue_next : source->queue_head) = buffer;
        source->queue_tail = buffer;
        ++source->buffers_queued;
    }
    // A source without a buffer starts at the head of its queue; one that already has a buffer
    // keeps it.
    if (!source->current_buffer) source->current_buffer = source->queue_head;
}

// Removes the n oldest buffers and writes their ids to the array. Only processed buffers may go:
// with 3 queued and 2 processed, n = 2 leaves 1 and 0, while n = 3 records an error and removes
// nothing.
void vxalSourceUnqueueBuffers(int32_t id, int32_t n, int32_t* ids) {
    ALCcontext* context = g_context;
    if (!context || n <= 0 || !ids) return;
    ContextLock lock(context);
    ALsource* source = FindSource(context, id);
    if (!source) return;
    if (source->buffers_processed < n) return vxalSetError(context, AL_INVALID_VALUE);
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* buffer = source->queue_head;
        if (!buffer) break;
        source->queue_head = buffer->queue_next;
        (source->queue_head ? source->queue_head->queue_prev : source->queue_tail) = nullptr;
        buffer->queue_next = buffer->queue_prev = nullptr;
        buffer->queued_on = nullptr;
        // Otherwise BufferInUse would still count the removed buffer and vxalDeleteBuffers would
        // refuse it.
        if (source->current_buffer == buffer) source->current_buffer = nullptr;
        ids[i] = buffer->id;
    }
    source->buffers_queued -= n;
    source->buffers_processed -= n;
}

void vxalGenBuffers(int32_t n, int32_t* ids) {
    ALCcontext* context = g_context;
    if (!context || n <= 0 || !ids) return;
    // Declared before the lock, so its storage is freed after the lock is released.
    std::vector<ALbuffer*> fresh;
    fresh.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) fresh.push_back(new ALbuffer);
    ContextLock lock(context);
    for (ALbuffer* buffer : fresh) {
        buffer->id = context->next_buffer_id++;
        buffer->prev = context->buffers_tail;
        (context->buffers_tail ? context->buffers_tail->next : context->buffers) = buffer;
        context->buffers_tail = buffer;
        *ids++ = buffer->id;
    }
}

// Deletes all the listed buffers or none. The first pass only checks, the second unlinks, and the
// memory is released once the lock is gone. Unknown ids are skipped.
void vxalDeleteBuffers(int32_t n, const int32_t* ids) {
    ALCcontext* context = g_context;
    if (!context || n <= 0 || !ids) return;
    std::vector<ALbuffer*> dead;
    // Reserved up front so that push_back allocates nothing under the lock.
    dead.reserve(size_t(n));
    {
        ContextLock lock(context);
        // The device thread reads a buffer's data without a copy: one that a source plays or
        // queues stays, and the call fails as a whole.
        for (int32_t i = 0; i < n; ++i) {
            ALbuffer* buffer = FindBuffer(context, ids[i]);
            if (buffer && BufferInUse(context, buffer)) return vxalSetError(context, AL_INVALID_OPERATION);
        }
        for (int32_t i = 0; i < n; ++i) {
            ALbuffer* buffer = FindBuffer(context, ids[i]);
            // Also covers an id listed twice: the first pass through the loop unlinked the buffer,
            // so the second finds nothing and it is deleted once.
            if (!buffer) continue;
            (buffer->prev ? buffer->prev->next : context->buffers) = buffer->next;
            (buffer->next ? buffer->next->prev : context->buffers_tail) = buffer->prev;
            dead.push_back(buffer);
        }
    }
    for (ALbuffer* buffer : dead) {
        if ((buffer->flags & 1) && buffer->data) VxalAllocator().release(const_cast<void*>(buffer->data));
        delete buffer;
    }
}

bool vxalIsBuffer(int32_t id) {
    ALCcontext* context = g_context;
    if (!context || id == 0) return false;
    ContextLock lock(context);
    return FindBuffer(context, id) != nullptr;
}

// Attaches samples without copying them, so the data must outlive the buffer's use. The size must
// be a whole number of frames: 176400 bytes of format 0x1103 at 4 bytes per frame make 44100
// frames, while 176402 bytes are refused. A refused call leaves the buffer as it was.
void vxalBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    ALbuffer* buffer = FindBuffer(context, id);
    if (!buffer || size < 1) return vxalSetError(context, AL_INVALID_VALUE);
    // Must come before the remainder below: an unknown format has a frame size of 0.
    if (!AcceptedByBufferData(format)) return vxalSetError(context, AL_INVALID_ENUM);
    int32_t bytes_per_frame = FormatChannels(format) * FormatBytesPerSample(format);
    // A rate of 0 or below would never advance a source, or run it backwards.
    if (size % bytes_per_frame != 0 || frequency <= 0 || !data) return vxalSetError(context, AL_INVALID_VALUE);
    buffer->data = data;
    buffer->format = buffer->format_copy = format;
    buffer->size = buffer->size_copy = size;
    buffer->frequency = frequency;
    buffer->bytes_per_frame = bytes_per_frame;
    buffer->frame_count = size / bytes_per_frame;
    // New data resets the loop to the whole buffer, since the old bounds were frame numbers in the
    // previous data.
    buffer->loop_start = 0;
    buffer->loop_end = buffer->frame_count;
}

void vxalGetBufferi(int32_t id, int32_t property, int32_t* out) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    if (!out) return vxalSetError(context, AL_INVALID_VALUE);
    ALbuffer* buffer = FindBuffer(context, id);
    if (!buffer) return vxalSetError(context, AL_INVALID_NAME);
    switch (property) {
        case AL_FREQUENCY: *out = buffer->frequency; return;
        case AL_BITS: *out = FormatBytesPerSample(buffer->format) * 8; return;
        case AL_CHANNELS: *out = FormatChannels(buffer->format); return;
        case AL_SIZE: *out = buffer->size; return;
        default: return vxalSetError(context, AL_INVALID_ENUM);
    }
}

void vxalBufferName(int32_t id, const char* name) {
    ALCcontext* context = g_context;
    if (!context) return;
    std::string text = name ? name : "";
    ContextLock lock(context);
    // The swap leaves the old name in text, which was declared before the lock and is therefore
    // freed after the unlock.
    if (ALbuffer* buffer = FindBuffer(context, id)) buffer->name.swap(text);
}

// Hands the samples to the buffer, which releases them through VxalAllocator when it is deleted.
// The pointer given to vxalBufferData must therefore be one that this allocator can release.
void vxalBufferOwnsData(int32_t id) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    if (ALbuffer* buffer = FindBuffer(context, id)) buffer->flags |= 1;
}

// Walks the chunks of a RIFF/WAVE image and returns a new buffer id, or 0 on failure. The buffer
// points into the image, so the image must stay in memory as long as the buffer is used. With a
// 16-byte format chunk placed first, at goes from 12 to 20 to 36, and the samples begin at byte
// 44.
int32_t LoadWaveBuffer(const void* image, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (!bytes || length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return 0;
    }
    bool have_format = false;
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t at = 12;
    while (true) {
        // at never passes length, so this unsigned subtraction cannot wrap. The size check below
        // and the padding check at the end of the loop keep it so.
        if (length - at < 8) return 0;  // no "data" chunk, or a cut header
        const uint8_t* header = bytes + at;
        uint64_t size = ReadU32(header + 4);
        at += 8;
        if (size > length - at) return 0;
        const uint8_t* body = bytes + at;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // The 16 bytes cover the fields read here, up to offset 15. Format tag 1 is plain PCM;
            // other encodings are refused.
            if (size < 16 || ReadU16(body) != 1) return 0;
            channels = ReadU16(body + 2);
            rate = ReadU32(body + 4);
            bits = ReadU16(body + 14);
            have_format = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // The format chunk must come before the samples, because their layout is needed to
            // describe them.
            if (!have_format) return 0;
            int32_t format = channels == 1 && bits == 8    ? AL_FORMAT_MONO8
                             : channels == 1 && bits == 16 ? AL_FORMAT_MONO16
                             : channels == 2 && bits == 8  ? AL_FORMAT_STEREO8
                             : channels == 2 && bits == 16 ? AL_FORMAT_STEREO16
                                                           : 0;
            // The layer's sizes and rates are signed 32-bit.
            if (format == 0 || size > 0x7FFFFFFF || rate > 0x7FFFFFFF) return 0;
            // Clears any older error, so that the checks below see only what these calls record.
            VxalSetDeviceError(0);
            int32_t id = 0;
            vxalGenBuffers(1, &id);
            // Without a context vxalGenBuffers returns with no error and id stays 0, so both are
            // tested.
            if (VxalDeviceError() != 0 || id == 0) {
                VxalSetDeviceError(0);
                return 0;
            }
            vxalBufferData(id, format, body, int32_t(size), int32_t(rate));
            // Reached for example by an empty data chunk, a rate of 0 or 3 bytes of 16-bit stereo.
            // The new buffer is then deleted so that it does not stay behind unused, and the
            // device error is cleared because the caller learns of the failure from the 0.
            if (VxalDeviceError() != 0) {
                VxalSetDeviceError(0);
                vxalDeleteBuffers(1, &id);
                VxalSetDeviceError(0);
                return 0;
            }
            return id;
        }
        at += size_t(size);
        // RIFF chunks are padded to an even length and the size field leaves the padding out: a
        // chunk of 5 bytes takes up 6. If the pad byte is missing, the image ends here without
        // samples.
        if (size & 1) {
            if (at >= length) return 0;
            ++at;
        }
    }
}

void vxalDistanceModel(int32_t model) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    // AL_NONE is tested apart from the range of models; any other value outside that range leaves
    // the current model in place.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_FADE)) {
        return vxalSetError(context, AL_INVALID_VALUE);
    }
    context->distance_model = model;
}

// Sets the mask that later vxalSourcePlay calls copy into their source. Sources already started
// keep theirs, which vxalSourceListenerMask can change.
void vxalPlayListenerMask(int32_t mask) {
    ALCcontext* context = g_context;
    if (!context) return;
    ContextLock lock(context);
    context->play_listener_mask = mask;
}

ALCdevice_struct* vxalcGetContextsDevice() { return g_context ? g_context->device : nullptr; }

// A capture query answers only with a null device, and then with the list of capture devices.
// Queries it cannot answer are logged and give null.
const char* vxalcGetString(ALCdevice_struct* device, int32_t query) {
    if (query == ALC_DEVICE_SPECIFIER) return device ? "VXOpenAL Device" : nullptr;
    if (query == ALC_CAPTURE_DEVICE_SPECIFIER && device) {
        VxalLog(1, "VXOpenAl vxalcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    if (query == ALC_CAPTURE_DEVICE_SPECIFIER) return BuildCaptureDeviceList();
    VxalLog(1, "VXOpenAl vxalcGetIntegerv currently does not support parameter %d\n", query);
    return nullptr;
}

void vxalcGetIntegerv(ALCdevice_struct* device, int32_t query, int32_t size, int32_t* out) {
    // A size below 1 or a null out falls through to the log line, and nothing is written.
    if (query == ALC_CAPTURE_SAMPLES && size > 0 && out) {
        *out = device ? device->CapturedSamplesAvailable() : 0;  // output devices capture nothing
        return;
    }
    VxalLog(1, "VXOpenAl vxalcGetIntegerv currently does not support parameter %d\n", query);
}

void vxalcCaptureSamples(ALCdevice_struct* device, void* destination, int32_t count) {
    if (device) device->ReadCapturedSamples(destination, count);
}

}  // namespace vxal
