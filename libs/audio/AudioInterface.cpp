// The audio interface: thin operations over the engine, its start and frame work, play requests,
// and the checks of the script buffers behind buffer sounds and play queues.
#include "audio/AudioInterface.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "audio/AudioFileOutput.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/BufferSounds.h"
#include "audio/vxal/Capture.h"
#include "audio/vxal/Emitters.h"
#include "audio/vxal/Engine.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/SyncGroups.h"
#include "audio/vxal/Voices.h"
#include "audio/vxal/Vxal.h"
#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "core/AsyncEvents.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "os/Thread.h"
#include "os/Timer.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// Asynchronous event numbers of the audio events.
constexpr int32_t kEventPlaybackEnded = 80;
constexpr int32_t kEventPlayback = 74;
// Posted when a group has loaded; the "type" entry in its map, "audiogroup_load", says which kind
// of event it is.
constexpr int32_t kEventSaveLoad = 72;
// Posted with a buffer of freshly recorded data, one event for each input that had some this
// frame.
constexpr int32_t kEventRecording = 73;

// With this set, AudioStartup does not start the engine, and the operations here answer with a
// default instead of calling it. It must hold one value from AudioStartup to AudioShutdown: set in
// between, it would make AudioShutdown return early and leave the engine running.
bool gDisabled = false;
// Streamed sounds whose file was found once: they play again without another look.
std::unordered_set<int32_t> gKnownStreams;

// --- hooks handed to the engine ---

// The memory manager answers a request of 0 bytes with null, which the engine would take for a
// failure: such a request gets one byte.
void* HookAllocate(size_t size) { return TW_ALLOC(size ? size : 1, true); }
// The engine requires the entry but never calls it; a fresh block of the size, as documented.
void* HookReallocate(void*, size_t size) { return TW_ALLOC(size ? size : 1, true); }
// Takes back blocks from the two hooks above; all three go through the memory manager, so a block
// must not be mixed with malloc or free.
void HookRelease(void* pointer) { TW_FREE(pointer); }

// The engine learns the outcome through the two callbacks, and what the chosen one returns is
// passed back as the result. The file handle the other file hooks receive is the FILE pointer
// given to onOpened here.
void* HookOpen(const char* path, void* context, void* (*onOpened)(void*, void*), void* (*onFailed)(void*)) {
    // Paths are UTF-8, which the system calls take as they are.
    std::FILE* file = std::fopen(path, "rb");
    return file ? onOpened(file, context) : onFailed(context);
}
int HookClose(void* file) { return std::fclose(static_cast<std::FILE*>(file)); }
// Returns whole elements, not bytes, as fread does: with 10 bytes left and elements of 4 bytes,
// the answer is 2.
size_t HookRead(void* buffer, size_t elementSize, size_t count, void* file) {
    return std::fread(buffer, elementSize, count, static_cast<std::FILE*>(file));
}
int HookSeek(void* file, long offset, int origin) {
    return std::fseek(static_cast<std::FILE*>(file), static_cast<int32_t>(offset), origin);
}
long HookTell(void* file) { return std::ftell(static_cast<std::FILE*>(file)); }

// The mutex is the CritSection that AudioMutexCreate handed out as an opaque pointer.
void HookLock(void* mutex) { static_cast<CritSection*>(mutex)->Enter(); }
void HookUnlock(void* mutex) { static_cast<CritSection*>(mutex)->Leave(); }

// One engine thread: the runtime thread record (its lock is the "TermMutex" that guards the stop
// flag) and what it runs.
struct AudioThreadRecord {
    // Its lock is created in AudioThreadCreate, and its stop flag is set in AudioThreadDestroy and
    // read in AudioThreadStopRequested.
    OSThread thread;
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
};

// Bridges two signatures: the runtime starts a function that returns int64_t, the engine supplies
// one that returns nothing. The result is a plain 0.
int64_t RunAudioThread(void* record) {
    auto* r = static_cast<AudioThreadRecord*>(record);
    r->function(r->argument);
    return 0;
}

// These tables are filled by position, so the order of the hooks must match the order of the
// members in the engine's structs. They stand at file scope because AudioStartup hands out their
// addresses, which stay valid for the whole run whether or not the engine copies them.
const vxal::VXAL_AllocatorFunctions kAllocator{HookAllocate, HookReallocate, HookRelease};
const vxal::VXAL_FileSystemFunctions kFiles{HookOpen, HookClose, HookRead, HookSeek, HookTell};
const vxal::VXAL_LoggerFunctions kLogger{AudioLog};
const vxal::VXAL_MutexFunctions kMutexes{AudioMutexCreate, AudioMutexDestroy, HookLock, HookUnlock};
// The default thread hooks; AudioStartup lets the file output put its own in their place.
const vxal::VXAL_ThreadFunctions kThreads{AudioThreadCreate, AudioThreadDestroy, AudioSleep,
                                          AudioThreadStopRequested};

// --- buffers ---

void AddBufferUse(IBuffer* buffer) { buffer->refCount += 1; }

// Takes the index and not the pointer, because the buffer may be gone by the time the engine
// reports that it has finished with it. A missing buffer is passed over quietly.
void DropBufferUse(int32_t index) {
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) return;
    if (buffer->refCount <= 0) log::Write(log::kDetail, "Decrementing buffer ref count to less than zero\n");
    buffer->refCount -= 1;
}

// The checks shared by buffer sounds and queued blocks, in their order; `what` names the operation
// and `verb` the wording of its not-enough-data text. The bounds are compared in 64 bits: an offset
// near 2^31 plus a length must not wrap round and pass.
IBuffer* CheckSoundBuffer(const char* what, int32_t index) {
    IBuffer* buffer = GetBuffer(index);
    // The checks depend on RaiseErrorF not returning: the next one already reads through the
    // pointer.
    if (!buffer) RaiseErrorF("%s: invalid buffer id: %d\n", what, index);
    if (buffer->type == kBufferGrow) RaiseErrorF("%s: unsupported buffer type (buffer_grow)\n", what);
    if (buffer->usedSize == 0) RaiseErrorF("%s: buffer with index %d is empty\n", what, index);
    return buffer;
}

// For example, offset 2147483600 and length 100 give 2147483700, more than a 32-bit integer holds,
// and are rejected. Signs are not looked at: offset 10 with length -5 gives 5 and passes, so
// callers must reject negative offsets and lengths that are not positive themselves.
bool FitsInBuffer(const IBuffer* buffer, int32_t offset, int32_t length) {
    return int64_t{offset} + int64_t{length} <= int64_t{buffer->usedSize};
}

// Both ends are included. A negative rate turns into a very large unsigned number and fails the
// upper bound.
bool RateSupported(int32_t rate) {
    return static_cast<uint32_t>(rate) >= 8000 && static_cast<uint32_t>(rate) <= 48000;
}

// Whatever is not kBufferU8 counts as two bytes, so callers must first have limited the type to
// kBufferU8 or kBufferS16.
int32_t BytesPerSample(int32_t dataType) { return dataType == kBufferU8 ? 1 : 2; }

// --- maps ---

twval Boxed(CDS_Map* map) { return BoxLeaf(map); }

// An own member of the struct, or unset when it has none.
twval Member(VXObjectBase* object, const char* name) {
    // A member that exists but holds unset gives the same answer as a missing one, so the caller
    // keeps its default in both cases.
    if (!object->HasOwnPropertyByName(name)) return kUnset;
    return object->OpGetByName(name);
}

}  // namespace

// --- life cycle ---

void AudioSetDisabled(bool disabled) { gDisabled = disabled; }
bool AudioIsDisabled() { return gDisabled; }

// Sorts engine results into three groups. Ok and empty pass silently; an unknown object raises a
// script error, so the caller does not get control back; the other codes are logged and returned.
// Callers that need to act on a failure therefore compare the returned code with kVxalOk.
int32_t AudioCheckError(int32_t code) {
    switch (code) {
        case vxal::kVxalOk:
        case vxal::kVxalEmpty: return code;
        // The engine's text is data, never a format.
        case vxal::kVxalNoSuchObject: RaiseErrorF("%s", vxal::VXAL_GetLastError());
        case vxal::kVxalFailed:
        case vxal::kVxalNotInitialised:
        case vxal::kVxalNullArgument:
        case vxal::kVxalWrongState:
        case vxal::kVxalNoSuchInstance:
        case vxal::kVxalOutOfRange: log::Write(log::kError, "{}", vxal::VXAL_GetLastError()); return code;
        default: log::Write(log::kError, "[vxal] Unknown error - please report this as a bug!\n"); return code;
    }
}

// Formats in two steps: the engine's printf-style text is expanded here, then passed to the logger
// as an argument of "{}", so braces inside the message are not read as a format. Text beyond 1023
// characters is cut off.
void AudioLog(int level, const char* format, ...) {
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log::GetLogger()->Log(level, "{}", std::string_view(text));
}

// The returned pointer is the handle that HookLock, HookUnlock and AudioMutexDestroy cast back;
// the engine owns it until it calls AudioMutexDestroy.
void* AudioMutexCreate() {
    auto* lock = new CritSection;
    lock->Create("");
    return lock;
}

void AudioMutexDestroy(void* mutex) {
    auto* lock = static_cast<CritSection*>(mutex);
    lock->Destroy();
    delete lock;
}

// The record is filled in and handed out before the thread starts, because the new thread may run
// at once, and both its function and its stop check need the record. Returns 1 when the thread
// started and 0 when it did not.
int AudioThreadCreate(void** outRecord, void (*function)(void*), void* argument) {
    auto* record = new AudioThreadRecord;
    record->thread.lock.Create("TermMutex");
    record->function = function;
    record->argument = argument;
    *outRecord = record;
    return record->thread.Start(RunAudioThread, record, "vxal", kThreadPriorityNormal) ? 1 : 0;
}

// Asks the thread to stop, waits for it and frees its record. This waits for as long as the
// engine's function takes to notice the request through AudioThreadStopRequested.
void AudioThreadDestroy(void* handle) {
    auto* record = static_cast<AudioThreadRecord*>(handle);
    record->thread.lock.Enter();
    record->thread.stop.store(true, std::memory_order_release);
    // The lock must be released before Join: the thread takes the same lock to read the stop flag,
    // and would otherwise wait for this one while this one waits for it.
    record->thread.lock.Leave();
    record->thread.Join();
    // Only after Join, since the running thread still uses the record, its lock and its argument.
    delete record;
}

// Widened to 64 bits before the multiplication: 5,000,000 ms is 5,000,000,000 microseconds, which
// does not fit in 32 bits.
void AudioSleep(uint32_t milliseconds) { SleepMicroseconds(int64_t{milliseconds} * 1000); }

// Called with the handle from AudioThreadCreate; takes the lock under which AudioThreadDestroy
// sets the flag.
int AudioThreadStopRequested(void* handle) {
    auto* record = static_cast<AudioThreadRecord*>(handle);
    CritSectionGuard guard(record->thread.lock);
    return record->thread.stop.load(std::memory_order_acquire) ? 1 : 0;
}

// Hands the engine its memory, file, log, mutex and thread hooks, then starts it. The hooks go in
// before VXAL_Init so that the engine has them from its first allocation, lock or thread on.
void AudioStartup() {
    if (gDisabled) return;
    AudioCheckError(vxal::VXAL_SetAllocator(&kAllocator));
    AudioCheckError(vxal::VXAL_SetFileSystem(&kFiles));
    AudioCheckError(vxal::VXAL_SetLogger(&kLogger));
    AudioCheckError(vxal::VXAL_SetMutexFunctions(&kMutexes));
    // Starts as the default table and may be replaced by the call below, which therefore has to
    // come before VXAL_SetThreadFunctions. When the file output is not asked for, the default
    // stays.
    const vxal::VXAL_ThreadFunctions* threads = &kThreads;
    AudioFileOutputStart(&threads);
    AudioCheckError(vxal::VXAL_SetThreadFunctions(threads));
    AudioCheckError(vxal::VXAL_Init());
    CreateMainAudioBusStruct();
}

void AudioShutdown() {
    if (gDisabled) return;
    AudioFileOutputFinish();
    AudioCheckError(vxal::VXAL_Shutdown());
    // Sound ids belong to the engine that has just ended; after another start the same id could
    // name a different stream, whose file has to be looked for again.
    gKnownStreams.clear();
}

// Turns the engine's finished queue blocks into script events and gives up the buffer use that
// AudioQueueSound took for each. Called once a frame, and also straight after a queue is freed.
void AudioQueueEvents() {
    if (gDisabled) return;
    int32_t count = 0;
    // The count comes first because VXAL_QueueGetEvents fills a caller's array and is given no
    // size: the vector must already have room for every event.
    vxal::VXAL_QueueGetEventCount(&count);
    if (count <= 0) return;
    std::vector<vxal::QueueEvent> events(static_cast<size_t>(count));
    vxal::VXAL_QueueGetEvents(events.data());
    for (const vxal::QueueEvent& e : events) {
        // A negative index means the event carries no buffer; it is still posted, but there is no
        // use to drop.
        if (e.buffer_index >= 0) DropBufferUse(e.buffer_index);
        CDS_Map* map = CDS_Map::CreateSized(3);
        map->AddReal("queue_id", e.queue_id);
        map->AddReal("buffer_id", e.buffer_index);
        map->AddReal("queue_shutdown", e.shutdown ? 1 : 0);
        PostAsyncMapEvent(Boxed(map), kEventPlayback);
    }
}

// The audio work of one game frame. The engine ticks and the file output mixes first, so that
// sounds ending in this frame are reported in it; then the engine's queues of events and memory
// are emptied and recorded input is collected.
void AudioFrameEvents() {
    if (gDisabled) return;
    AudioCheckError(vxal::VXAL_Tick());
    AudioFileOutputFrame();

    // The loop ends at the first code other than kVxalOk. The codes of the pop calls do not go
    // through AudioCheckError, since running out of events is the ordinary way to finish.
    vxal::SoundEndedEvent ended;
    while (vxal::VXAL_PopSoundEndedEvent(&ended) == vxal::kVxalOk) {
        CDS_Map* map = CDS_Map::CreateSized(3);
        map->AddReal("sound_id", ended.instance_id);
        map->AddReal("asset_id", ended.asset_id);
        map->AddReal("was_stopped", ended.was_stopped ? 1 : 0);
        PostAsyncMapEvent(Boxed(map), kEventPlaybackEnded);
    }

    AudioQueueEvents();
    // Placed before the loop that collects loaded groups, so a group completed by this call can be
    // reported in the same frame.
    AudioProcessGroupLoads();

    int32_t group = 0;
    while (vxal::VXAL_AudioGroupPopLoadedEvent(&group) == vxal::kVxalOk) {
        CDS_Map* map = CDS_Map::CreateSized(2);
        map->AddString("type", "audiogroup_load");
        map->AddReal("group_id", group);
        PostAsyncMapEvent(Boxed(map), kEventSaveLoad);
    }

    // Memory the engine has finished with but leaves to this side to free, here on the thread that
    // runs the frame.
    void* image = nullptr;
    while (vxal::VXAL_PopDeferredFree(&image) == vxal::kVxalOk) TW_FREE(image);

    // Handles are tried from 0 up to this count, and the range can include handles that are
    // closed, which the loop passes over.
    int32_t handles = 0;
    AudioCheckError(vxal::VXAL_InputGetOpenCount(&handles));
    for (int32_t i = 0; i < handles; ++i) {
        int32_t available = 0;
        // The code is kept and not given straight to AudioCheckError, which raises a script error
        // for kVxalNoSuchObject and would break off the frame's work at the first released handle.
        const int32_t code = vxal::VXAL_InputGetAvailable(i, &available);
        // A released handle waiting for reuse, or an input that is not active.
        if (code == vxal::kVxalNoSuchObject) continue;
        // Other failures are logged, and the loop goes on with the next input.
        if (code != vxal::kVxalOk) {
            AudioCheckError(code);
            continue;
        }
        if (available <= 0) continue;
        // A new buffer for each delivery, exactly as large as the data waiting, so a script can
        // still read one recording event while the next is being filled.
        const int32_t index = CreateBuffer(available, kBufferFast, 1);
        IBuffer* buffer = GetBuffer(index);
        if (vxal::VXAL_InputRead(i, buffer->data, available) != vxal::kVxalOk) {
            log::Write(log::kDetail, "Error: Failed to fetch data for audio input handle {}\n", i);
            // No event will carry this buffer to the script, so it has to be given back here.
            FreeBufferSlot(index);
            return;
        }
        // The engine wrote straight into the memory, past the buffer's own write functions, so the
        // used size has to be set by hand; otherwise the buffer would count as empty. It is held
        // to the buffer's size.
        buffer->usedSize = std::min(available, buffer->size);
        CDS_Map* map = CDS_Map::CreateSized(3);
        map->AddReal("buffer_id", index);
        map->AddReal("channel_index", i);
        map->AddReal("data_len", available);
        // The buffer's index goes along with the event as well as in its map, which ties the
        // buffer to the event that delivers it.
        PostAsyncMapEventWithBuffer(Boxed(map), index, kEventRecording);
    }
}

// --- play requests ---

void AudioPlayParams_Init(AudioPlayParams* params) { *params = AudioPlayParams{}; }

// Starts from the defaults and overwrites only what the struct has of its own. The order matters:
// an emitter wins over a position, and "listener_mask" is read last so that an explicit mask
// replaces the one taken from the emitter.
void AudioPlayParams_FromStruct(AudioPlayParams* params, VXObjectBase* object) {
    AudioPlayParams_Init(params);
    twval v;
    if ((v = Member(object, "sound")) != kUnset) params->sound = ArgToInt32(v);
    if ((v = Member(object, "priority")) != kUnset) params->priority = ArgToReal(v);
    if ((v = Member(object, "loop")) != kUnset) params->loop = ArgToBool(v) ? 1 : 0;
    if ((v = Member(object, "gain")) != kUnset) params->gain = ArgToReal(v);
    if ((v = Member(object, "offset")) != kUnset) params->offset = ArgToReal(v);
    if ((v = Member(object, "pitch")) != kUnset) params->pitch = ArgToReal(v);
    if ((v = Member(object, "emitter")) != kUnset) {
        params->kind = 2;
        params->emitter = ArgToInt32(v);
        // Without an explicit mask, the sound is heard by the same listeners as its emitter. The
        // existence check comes first, so an unknown emitter leaves the default mask alone and
        // raises no error at this point.
        if (!gDisabled) {
            uint8_t exists = 0;
            vxal::VXAL_EmitterExists(params->emitter, &exists);
            if (exists) {
                int32_t mask = 1;
                vxal::VXAL_EmitterGetListenerMask(params->emitter, &mask);
                params->listener_mask = mask;
            }
        }
    } else if ((v = Member(object, "position")) != kUnset) {
        params->kind = 1;
        ExpectObject(v, "expected object");
        // The six values are read from the struct itself, beside "position".
        float* fields[6] = {&params->position[0], &params->position[1],     &params->position[2],
                            &params->falloff_reference, &params->falloff_max, &params->falloff_factor};
        const char* names[6] = {"x", "y", "z", "falloff_ref", "falloff_max", "falloff_fac"};
        for (int i = 0; i < 6; ++i)
            if ((v = Member(object, names[i])) != kUnset) *fields[i] = static_cast<float>(ArgToReal(v));
    }
    if ((v = Member(object, "listener_mask")) != kUnset) params->listener_mask = ArgToInt32(v);
}

// Starts the sound and returns its instance, or -1 when audio is disabled or the engine gives
// none. For a streamed sound, the first play also checks that its file is there.
int32_t AudioPlayParams::Play() const {
    if (gDisabled) return -1;
    const char* path = nullptr;
    vxal::VXAL_AudioGetStreamPath(sound, &path);
    // A null or empty path means the sound is not streamed. The lookup below covers bundle files
    // only; streams made by AudioCreateStream, which may lie in the save area, are already in
    // gKnownStreams and skip it.
    if (path && *path && !gKnownStreams.contains(sound)) {
        if (!LoadSave_BundleFileExists(path)) RaiseErrorF("Failed to find streamed sound with path '%s'\n", path);
        gKnownStreams.insert(sound);
    }
    // The request is copied field by field into the engine's own struct, so a field added to one
    // has to be added to the other and to this list.
    vxal::AudioPlayParams request;
    request.kind = kind;
    request.sound = sound;
    request.priority = priority;
    request.loop = loop;
    request.gain = gain;
    request.offset = offset;
    request.pitch = pitch;
    request.listener_mask = listener_mask;
    request.position[0] = position[0];
    request.position[1] = position[1];
    request.position[2] = position[2];
    request.falloff_reference = falloff_reference;
    request.falloff_max = falloff_max;
    request.falloff_factor = falloff_factor;
    request.emitter = emitter;
    int32_t instance = -1;
    AudioCheckError(vxal::VXAL_AudioPlay(&request, &instance));
    return instance;
}

// --- listener ---

float AudioGetMasterGain(int32_t listener) {
    // The getters from here on share one pattern: the result starts at a default, which is what
    // the caller gets when audio is disabled. The default differs between them, for example 0 for
    // a gain, 1 for a pitch and -1 for an id.
    float gain = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_ListenerGetGain(listener, &gain));
    return gain;
}

void AudioSetMasterGain(int32_t listener, float gain) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_ListenerSetGain(listener, gain));
}

void AudioListenerSetPosition(int32_t listener, double x, double y, double z) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_ListenerSetPosition(listener, x, y, z));
}

void AudioListenerSetVelocity(int32_t listener, double x, double y, double z) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_ListenerSetVelocity(listener, x, y, z));
}

void AudioListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                 double upZ) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_ListenerSetOrientation(listener, atX, atY, atZ, upX, upY, upZ));
}

CDS_Map* AudioListenerGetData(int32_t listener) {
    if (gDisabled) return nullptr;
    float data[12] = {};
    if (AudioCheckError(vxal::VXAL_ListenerGetData(listener, data)) != vxal::kVxalOk) return nullptr;
    // The names follow the engine's layout of four triples: position, velocity, look-at, up.
    // data[3] is "vx" and data[9] is "up_x"; changing the order here would mislabel the values.
    static const char* const kKeys[12] = {"x",        "y",        "z",        "vx",   "vy",   "vz",
                                          "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
    CDS_Map* map = CDS_Map::CreateSized(12);
    for (int i = 0; i < 12; ++i) map->AddReal(kKeys[i], data[i]);
    return map;
}

int32_t AudioGetListenerMask() {
    int32_t mask = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_ListenerGetMask(&mask));
    return mask;
}

void AudioSetListenerMask(int32_t mask) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_ListenerSetMask(mask));
}

CDS_Map* AudioGetListenerInfo(int32_t listener) {
    if (gDisabled) return nullptr;
    vxal::ListenerInfo info{};
    if (AudioCheckError(vxal::VXAL_ListenerGetInfo(listener, &info)) != vxal::kVxalOk) return nullptr;
    CDS_Map* map = CDS_Map::CreateSized(3);
    // The engine may leave the name null, which the map receives as an empty string.
    map->AddString("name", info.name ? info.name : "");
    map->AddReal("mask", info.mask);
    map->AddReal("index", info.index);
    return map;
}

int32_t AudioGetListenerCount() {
    int32_t count = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_ListenerGetCount(&count));
    return count;
}

// --- emitters ---

int32_t AudioEmitterCreate() {
    int32_t index = -1;
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterCreate(&index));
    return index;
}

void AudioEmitterFree(int32_t emitter) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterFree(emitter));
}

bool AudioEmitterExists(int32_t emitter) {
    uint8_t exists = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterExists(emitter, &exists));
    return exists != 0;
}

void AudioEmitterGetPosition(int32_t emitter, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (gDisabled) return;
    // Zeroed once more after a failure, in case the engine had written part of the result.
    if (AudioCheckError(vxal::VXAL_EmitterGetPosition(emitter, out)) != vxal::kVxalOk) out[0] = out[1] = out[2] = 0;
}

void AudioEmitterSetPosition(int32_t emitter, double x, double y, double z) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterSetPosition(emitter, x, y, z));
}

void AudioEmitterGetVelocity(int32_t emitter, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (gDisabled) return;
    if (AudioCheckError(vxal::VXAL_EmitterGetVelocity(emitter, out)) != vxal::kVxalOk) out[0] = out[1] = out[2] = 0;
}

void AudioEmitterSetVelocity(int32_t emitter, double x, double y, double z) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterSetVelocity(emitter, x, y, z));
}

void AudioEmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterSetFalloff(emitter, reference, maximum, factor));
}

float AudioEmitterGetGain(int32_t emitter) {
    float gain = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterGetGain(emitter, &gain));
    return gain;
}

void AudioEmitterSetGain(int32_t emitter, double gain) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterSetGain(emitter, gain));
}

float AudioEmitterGetPitch(int32_t emitter) {
    // An emitter without a known pitch counts as playing at normal speed, so the default is 1 and
    // not 0.
    float pitch = 1.0f;
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterGetPitch(emitter, &pitch));
    return pitch;
}

void AudioEmitterSetPitch(int32_t emitter, double pitch) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterSetPitch(emitter, pitch));
}

int32_t AudioEmitterGetListenerMask(int32_t emitter) {
    // The default of 1 is the same mask AudioPlayParams_FromStruct starts from when it asks an
    // emitter.
    int32_t mask = 1;
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterGetListenerMask(emitter, &mask));
    return mask;
}

void AudioEmitterSetListenerMask(int32_t emitter, int32_t mask) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_EmitterSetListenerMask(emitter, mask));
}

// --- sounds ---

bool AudioExists(int32_t sound) {
    uint8_t exists = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioExists(sound, &exists));
    return exists != 0;
}

std::string AudioGetName(int32_t sound) {
    const char* name = nullptr;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetName(sound, &name));
    // A std::string must not be built from a null pointer, so a missing name gets a fixed text;
    // this is also the answer when audio is disabled.
    return name ? name : "<undefined>";
}

int32_t AudioGetType(int32_t sound) {
    int32_t type = -1;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetType(sound, &type));
    return type;
}

float AudioSoundLength(int32_t sound) {
    // A negative length tells a sound without a known length from an empty one.
    float seconds = -1.0f;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetLength(sound, &seconds));
    return seconds;
}

int32_t AudioSoundGetGroup(int32_t sound) {
    int32_t group = -1;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetGroup(sound, &group));
    return group;
}

int32_t AudioSoundGetAsset(int32_t instance) {
    int32_t asset = -1;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetAsset(instance, &asset));
    return asset;
}

float AudioSoundGetGain(int32_t sound) {
    float gain = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetGain(sound, &gain));
    return gain;
}

void AudioSoundSetGain(int32_t sound, float level, int32_t milliseconds) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioSetGain(sound, level, milliseconds));
}

float AudioSoundGetPitch(int32_t sound) {
    float pitch = 1.0f;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetPitch(sound, &pitch));
    return pitch;
}

void AudioSoundSetPitch(int32_t sound, float pitch) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioSetPitch(sound, pitch));
}

float AudioSoundGetTrackPosition(int32_t sound) {
    float seconds = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetPlaybackPosition(sound, &seconds));
    return seconds;
}

void AudioSoundSetTrackPosition(int32_t sound, float seconds) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioSetPlaybackPosition(sound, seconds));
}

int32_t AudioSoundGetListenerMask(int32_t instance) {
    int32_t mask = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetListenerMask(instance, &mask));
    return mask;
}

void AudioSoundSetListenerMask(int32_t instance, int32_t mask) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioSetListenerMask(instance, mask));
}

bool AudioSoundGetLoop(int32_t instance) {
    uint8_t loop = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetLoop(instance, &loop));
    return loop != 0;
}

void AudioSoundSetLoop(int32_t instance, bool loop) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioSetLoop(instance, loop ? 1 : 0));
}

double AudioSoundGetLoopStart(int32_t sound) {
    double seconds = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetLoopStart(sound, &seconds));
    return seconds;
}

void AudioSoundSetLoopStart(int32_t sound, double seconds) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioSetLoopStart(sound, seconds));
}

double AudioSoundGetLoopEnd(int32_t sound) {
    double seconds = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGetLoopEnd(sound, &seconds));
    return seconds;
}

void AudioSoundSetLoopEnd(int32_t sound, double seconds) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioSetLoopEnd(sound, seconds));
}

void AudioSetChannelCount(int32_t voices) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_EngineSetNumVoices(voices));
}

void AudioSetFalloffModel(int32_t model) {
    // No range check on this side: a negative model turns into a large unsigned number, and the
    // engine decides whether to accept it.
    if (!gDisabled) AudioCheckError(vxal::VXAL_EngineSetFalloffModel(static_cast<uint32_t>(model)));
}

void AudioStopSound(int32_t sound) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioStop(sound));
}

void AudioPauseSound(int32_t sound) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioPause(sound));
}

void AudioResumeSound(int32_t sound) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioResume(sound));
}

bool AudioIsPlaying(int32_t sound) {
    uint8_t playing = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioIsPlaying(sound, &playing));
    return playing != 0;
}

bool AudioIsPaused(int32_t sound) {
    uint8_t paused = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioIsPaused(sound, &paused));
    return paused != 0;
}

void AudioStopAll(bool immediate) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioStopAll(immediate ? 1 : 0));
}

void AudioPauseAll() {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioPauseAll());
}

void AudioResumeAll() {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioResumeAll());
}

// --- audio groups ---

bool AudioGroupUnload(int32_t group) {
    // False covers both disabled audio and an unload the engine refused.
    if (gDisabled) return false;
    return AudioCheckError(vxal::VXAL_AudioGroupUnload(group)) == vxal::kVxalOk;
}

bool AudioGroupIsLoaded(int32_t group) {
    uint8_t loaded = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGroupIsLoaded(group, &loaded));
    return loaded != 0;
}

double AudioGroupLoadProgress(int32_t group) {
    double progress = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGroupGetLoadProgress(group, &progress));
    return progress;
}

std::string AudioGroupName(int32_t group) {
    const char* name = nullptr;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGroupGetName(group, &name));
    return name ? name : "<undefined>";
}

void AudioGroupStopAll(int32_t group) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGroupStopAll(group));
}

float AudioGroupGetGain(int32_t group) {
    float gain = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGroupGetGain(group, &gain));
    return gain;
}

void AudioGroupSetGain(int32_t group, float level, int32_t milliseconds) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_AudioGroupSetGain(group, level, milliseconds));
}

// Asks for the count, then lets the engine fill an array of that size. Disabled audio, a failed
// call and a group without sounds all give an empty list.
std::vector<int32_t> AudioGroupGetAssets(int32_t group) {
    if (gDisabled) return {};
    int32_t count = 0;
    if (AudioCheckError(vxal::VXAL_AudioGroupGetAssetCount(group, &count)) != vxal::kVxalOk || count <= 0) return {};
    std::vector<int32_t> assets(static_cast<size_t>(count));
    if (AudioCheckError(vxal::VXAL_AudioGroupGetAssets(group, assets.data())) != vxal::kVxalOk) return {};
    return assets;
}

// --- sync groups ---

int32_t AudioCreateSyncGroup(bool looping) {
    int32_t id = -1;
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupCreate(looping ? 1 : 0, &id));
    return id;
}

void AudioDestroySyncGroup(int32_t group) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupDestroy(group));
}

int32_t AudioPlayInSyncGroup(int32_t group, int32_t sound) {
    // Stays -1 when the engine did not add the sound as a track.
    int32_t track = -1;
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupAddTrack(group, sound, &track));
    return track;
}

void AudioStartSyncGroup(int32_t group) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupStart(group));
}

void AudioStopSyncGroup(int32_t group) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupStop(group));
}

void AudioPauseSyncGroup(int32_t group) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupPause(group));
}

void AudioResumeSyncGroup(int32_t group) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupResume(group));
}

float AudioSyncGroupGetTrackPos(int32_t group) {
    float seconds = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupGetTrackPos(group, &seconds));
    return seconds;
}

bool AudioSyncGroupIsPlaying(int32_t group) {
    // The sync group queries write a bool, unlike the sound and group queries above, which write a
    // uint8_t; the variable's type has to match.
    bool playing = false;
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupIsPlaying(group, &playing));
    return playing;
}

bool AudioSyncGroupIsPaused(int32_t group) {
    bool paused = false;
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupIsPaused(group, &paused));
    return paused;
}

void AudioSyncGroupDebug(int32_t on) {
    if (!gDisabled) AudioCheckError(vxal::VXAL_SyncGroupSetDebug(on));
}

// --- buffer sounds, play queues, streams and recording ---

int32_t AudioCreateBufferSound(int32_t buffer, int32_t dataType, int32_t sampleRate, int32_t offset, int32_t length,
                               int32_t channels) {
    if (gDisabled) return -1;
    constexpr const char* kWhat = "audio_create_buffer_sound";
    // From here on, each check raises a script error that names the function, and the engine is
    // called only when all have passed.
    IBuffer* b = CheckSoundBuffer(kWhat, buffer);
    if (dataType != kBufferU8 && dataType != kBufferS16)
        RaiseErrorF("%s: unsupported format (use buffer_u8 or buffer_s16)\n", kWhat);
    if (!RateSupported(sampleRate))
        RaiseErrorF("%s: unsupported sample rate (use a value between 8kHz and 48kHz)\n", kWhat);
    if (offset < 0) RaiseErrorF("%s: offset cannot be a negative value\n", kWhat);
    if (!FitsInBuffer(b, offset, length))
        RaiseErrorF("%s: not enough data in buffer to create sound with offset %d length %d", kWhat, offset, length);
    // The cast lets one comparison reject negatives too: -1 becomes 4294967295. The values left
    // are 0, 1 and 2.
    if (static_cast<uint32_t>(channels) > 2)
        RaiseErrorF("%s: channels should be audio_mono, audio_stereo, or audio_3d", kWhat);
    // Also catches the negative lengths that FitsInBuffer lets through.
    if (length <= 0) RaiseErrorF("%s: length must be greater than zero", kWhat);
    int32_t id = -1;
    AudioCheckError(vxal::VXAL_BufferSoundCreate(b->data, buffer, BytesPerSample(dataType), sampleRate, offset, length,
                                                 channels, &id));
    // The use is counted only once the engine has given an id, so a failed creation leaves the
    // count as it was. AudioFreeBufferSound takes it back.
    if (id != -1) AddBufferUse(b);
    return id;
}

// The engine reports which buffer the sound was made from, and that buffer's use is dropped.
// Without a valid index there is no use to drop, and the answer is false.
bool AudioFreeBufferSound(int32_t bufferSound) {
    if (gDisabled) return false;
    int32_t bufferIndex = -1;
    if (AudioCheckError(vxal::VXAL_BufferSoundFree(bufferSound, &bufferIndex)) != vxal::kVxalOk || bufferIndex < 0)
        return false;
    DropBufferUse(bufferIndex);
    return true;
}

// Makes an empty queue of a fixed format; blocks are added by AudioQueueSound, which does not take
// a format of its own.
int32_t AudioCreatePlayQueue(int32_t dataType, int32_t sampleRate, int32_t channels, bool events) {
    if (gDisabled) return -1;
    if (static_cast<uint32_t>(channels) > 2)
        RaiseErrorF("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    if (!RateSupported(sampleRate))
        RaiseErrorF("audio_create_play_queue: unsupported sample rate (use a value between 8kHz and 48kHz)\n");
    if (dataType != kBufferU8 && dataType != kBufferS16)
        RaiseErrorF("audio_create_play_queue: unsupported format (use buffer_u8 or buffer_s16)");
    int32_t id = -1;
    AudioCheckError(vxal::VXAL_QueueCreate(BytesPerSample(dataType), sampleRate, channels, events ? 1 : 0, &id));
    return id;
}

bool AudioFreePlayQueue(int32_t queue) {
    if (gDisabled) return false;
    if (AudioCheckError(vxal::VXAL_QueueFree(queue)) != vxal::kVxalOk) return false;
    // Events already waiting are handled now and not at the next frame, so the buffers they name
    // are released before the script goes on.
    AudioQueueEvents();
    return true;
}

int32_t AudioQueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length) {
    if (gDisabled) return -1;
    constexpr const char* kWhat = "audio_queue_sound";
    IBuffer* b = CheckSoundBuffer(kWhat, buffer);
    if (offset < 0) RaiseErrorF("%s: offset cannot be a negative value\n", kWhat);
    if (!FitsInBuffer(b, offset, length))
        RaiseErrorF("%s: not enough data in buffer to queue sound with offset %d and length %d", kWhat, offset, length);
    if (length <= 0) RaiseErrorF("%s: length must be greater than zero", kWhat);
    int32_t id = -1;
    AudioCheckError(vxal::VXAL_QueueBuffer(queue, b->data, buffer, offset, length, &id));
    // This use lasts until the engine's event for the block arrives in AudioQueueEvents, which
    // drops it.
    if (id != -1) AddBufferUse(b);
    return id;
}

int32_t AudioCreateStream(const char* fileName) {
    if (gDisabled) return -1;
    // Both resolvers hold names inside their area: a name that leaves it resolves to nothing.
    std::string path;
    // The save area is searched first, so a saved file takes precedence over a bundled one of the
    // same name. If neither has it, the path stays empty and the error below is raised.
    if (LoadSave_SaveFileExists(fileName)) LoadSave_ResolveSavePath(path, fileName);
    else if (LoadSave_BundleFileExists(fileName)) LoadSave_ResolveBundlePath(path, fileName);
    if (path.empty()) RaiseErrorF("audio_create_stream: could not find file '%s'\n", fileName);
    int32_t id = -1;
    // Marks the file as found, so AudioPlayParams::Play does not look for it in the bundle, where
    // a file from the save area would be missing.
    if (AudioCheckError(vxal::VXAL_StreamCreate(path.c_str(), &id)) == vxal::kVxalOk && id != -1)
        gKnownStreams.insert(id);
    return id;
}

int32_t AudioDestroyStream(int32_t stream) {
    if (gDisabled) return -1;
    if (AudioCheckError(vxal::VXAL_StreamDestroy(stream)) != vxal::kVxalOk) return -1;
    // The id must not stay marked as found: if it were given to another stream, that one's file
    // would go unchecked.
    gKnownStreams.erase(stream);
    // Success is 1 and any failure is -1, unlike AudioStopRecording, where success is 0.
    return 1;
}

// The handle returned is the number that AudioFrameEvents later reports as "channel_index" with
// the recorded data.
int32_t AudioStartRecording(int32_t device) {
    int32_t handle = -1;
    if (!gDisabled) AudioCheckError(vxal::VXAL_InputOpen(device, &handle));
    return handle;
}

int32_t AudioStopRecording(int32_t handle) {
    if (gDisabled) return -1;
    return AudioCheckError(vxal::VXAL_InputClose(handle)) == vxal::kVxalOk ? 0 : -1;
}

int32_t AudioGetRecorderCount() {
    int32_t count = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_InputGetDeviceCount(&count));
    return count;
}

CDS_Map* AudioGetRecorderInfo(int32_t device) {
    if (gDisabled) return nullptr;
    const char* name = nullptr;
    if (AudioCheckError(vxal::VXAL_InputGetDeviceName(device, &name)) != vxal::kVxalOk) return nullptr;
    CDS_Map* map = CDS_Map::CreateSized(5);
    map->AddString("name", name ? name : "");
    map->AddReal("index", device);
    // Recording always delivers 16-bit mono samples at 16 kHz.
    map->AddReal("data_format", kBufferS16);
    map->AddReal("sample_rate", 16000);
    // This is the value for mono among the 0 to 2 that AudioCreateBufferSound accepts, not a
    // number of channels, so a script can pass it on unchanged.
    map->AddReal("channels", 0);
    return map;
}

// The engine does the conversion, so with audio disabled the answer is 0 for any input, even for 0
// dB.
double AudioDbToLinear(double decibels) {
    double linear = 0;
    if (!gDisabled) AudioCheckError(vxal::VXAL_DbToLinear(decibels, &linear));
    return linear;
}

}  // namespace tw
