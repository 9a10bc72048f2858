// The audio built-ins of playback, sounds, emitters, listeners, groups, buffer sounds, queues,
// recording, sync groups and streams: argument conversion only; each calls one operation of the
// audio interface. Arguments taken as twval are converted here after the wrapper's frame, so their
// failures raise the converter's own message.
#include "audio/AudioBuiltins.h"

#include <cmath>

#include "audio/AudioInterface.h"
#include "base/Log.h"
#include "data/DsMap.h"
#include "twvm/Array.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Converts to 64 bits first and then keeps the low 32, so 4294967301 becomes 5. A value that
// cannot be converted raises its error here, before the audio operation is reached.
int32_t Id(const twval& v) { return static_cast<int32_t>(ArgToInt64(v)); }
// The audio layer answers some queries with a map or with nothing; nothing becomes null for the
// script, not undefined.
twval MapOrNull(CDS_Map* map) { return map ? BoxLeaf(map) : kNull; }
// Passes the length along with the bytes, so the string's end does not depend on a terminator.
VXString* Text(const std::string& text) { return VXString::FromBytes(text.data(), text.size()); }

// --- play ---

// The optional gain, offset, pitch and listener mask from argument `first` on, read last one first
// and only when the call ends among them; undefined keeps a default.
void ReadOptionalPlayArguments(const BuiltinCall& call, int32_t first, AudioPlayParams& params) {
    // With first = 3, as in audio_play_sound, calls of 4 to 7 arguments are read here. A call with
    // 8 has gone past the four optional places, and then none of them is read, not even the first
    // four.
    if (call.argc <= first || call.argc > first + 4) return;
    // The order shows when several arguments are bad: the error raised is that of the rightmost
    // one.
    for (int32_t i = call.argc - 1; i >= first; --i) {
        const twval v = call.argv[i];
        // Skipping instead of converting lets a script set the pitch and leave the gain before it
        // undefined; the field then keeps the value that AudioPlayParams started with.
        if (v == kUndefined || v == kUnset) continue;
        switch (i - first) {
            case 0: params.gain = static_cast<float>(ArgToReal(v)); break;
            case 1: params.offset = static_cast<float>(ArgToReal(v)); break;
            case 2: params.pitch = static_cast<float>(ArgToReal(v)); break;
            // The argc check above limits i - first to 0 through 3, so this branch is reached for
            // 3 alone, the listener mask.
            default: params.listener_mask = ArgToInt32(v); break;
        }
    }
}

// Fills a request of kind 0, which gets neither an emitter nor a position, and hands it to Play,
// whose result goes back to the script as a number. The arguments convert from left to right:
// sound, priority, loop.
double Impl_audio_play_sound(const BuiltinCall& call) {
    // The count is checked before the first argument is read, because the function is registered
    // as variadic and states its own minimum.
    if (call.argc < 3) RaiseErrorF("audio_play_sound requires at least 3 arguments");
    AudioPlayParams params;
    params.kind = 0;
    params.sound = ArgToInt32(call.Arg(0));
    params.priority = ArgToReal(call.Arg(1));
    params.loop = ArgToBool(call.Arg(2)) ? 1 : 0;
    ReadOptionalPlayArguments(call, 3, params);
    return params.Play();
}

// Kind 2 goes with an emitter, which comes first in the argument list. Loop and priority are the
// other way round than in audio_play_sound: here argument 2 is the loop flag and argument 3 the
// priority. Copying the lines from one function to the other would swap them without a compile
// error.
double Impl_audio_play_sound_on(const BuiltinCall& call) {
    if (call.argc < 4) RaiseErrorF("audio_play_sound_on requires at least 4 arguments");
    AudioPlayParams params;
    params.kind = 2;
    params.emitter = ArgToInt32(call.Arg(0));
    params.sound = ArgToInt32(call.Arg(1));
    params.loop = ArgToBool(call.Arg(2)) ? 1 : 0;
    params.priority = ArgToReal(call.Arg(3));
    ReadOptionalPlayArguments(call, 4, params);
    return params.Play();
}

// Kind 1 goes with a position and its own falloff values: arguments 1 to 3 are x, y and z, 4 to 6
// the falloff reference, maximum and factor, 7 the loop flag and 8 the priority. The optional ones
// start at 9, so a call that uses them has 10 to 13 arguments.
double Impl_audio_play_sound_at(const BuiltinCall& call) {
    if (call.argc < 9) RaiseErrorF("audio_play_sound_at requires at least 9 arguments");
    AudioPlayParams params;
    params.kind = 1;
    params.sound = ArgToInt32(call.Arg(0));
    // Loop and priority convert before the position and falloff, although they come later in the
    // call. If both x and the priority are bad, the script sees the error for the priority.
    params.loop = ArgToBool(call.Arg(7)) ? 1 : 0;
    params.priority = ArgToReal(call.Arg(8));
    params.position[0] = static_cast<float>(ArgToReal(call.Arg(1)));
    params.position[1] = static_cast<float>(ArgToReal(call.Arg(2)));
    params.position[2] = static_cast<float>(ArgToReal(call.Arg(3)));
    params.falloff_reference = static_cast<float>(ArgToReal(call.Arg(4)));
    params.falloff_max = static_cast<float>(ArgToReal(call.Arg(5)));
    params.falloff_factor = static_cast<float>(ArgToReal(call.Arg(6)));
    ReadOptionalPlayArguments(call, 9, params);
    return params.Play();
}

// The struct form ends in the same Play as the other three. The request starts from its defaults
// and AudioPlayParams_FromStruct fills it, so no kind is chosen here and no argument count is
// checked.
double Impl_audio_play_sound_ext(VXObjectBase* params) {
    AudioPlayParams request;
    AudioPlayParams_FromStruct(&request, params);
    return request.Play();
}

// --- control ---

void Impl_audio_stop_sound(twval sound) { AudioStopSound(Id(sound)); }
void Impl_audio_pause_sound(twval sound) { AudioPauseSound(Id(sound)); }
void Impl_audio_resume_sound(twval sound) { AudioResumeSound(Id(sound)); }
// The two state queries convert without looking at the kind of value first, so unlike audio_exists
// they raise an error for a value that is not convertible.
bool Impl_audio_is_playing(twval sound) { return AudioIsPlaying(Id(sound)); }
bool Impl_audio_is_paused(twval sound) { return AudioIsPaused(Id(sound)); }

// The kind is tested before Id is called, because Id raises an error for what it cannot convert,
// and a script asking whether something exists should get an answer. Strings pass the test and go
// through the converter like numbers.
bool Impl_audio_exists(twval sound) {
    // Only plain values name sounds: objects (resource references among them) and the empty
    // values answer false without an error.
    switch (ValueKind(sound)) {
        case kKindNumber:
        case kKindString:
        case kKindInt32:
        case kKindInt64:
        case kKindBool: return AudioExists(Id(sound));
        default: return false;
    }
}

// Puts the same question to the audio layer as audio_exists, but without the test of the kind: a
// value that Id cannot convert raises an error here instead of answering false.
bool Impl_audio_sound_is_playable(twval sound) { return AudioExists(Id(sound)); }
void Impl_audio_stop_all() { AudioStopAll(false); }
void Impl_audio_pause_all() { AudioPauseAll(); }
void Impl_audio_resume_all() { AudioResumeAll(); }

// --- sound properties ---

void Impl_audio_sound_gain(twval sound, float volume, int32_t time) { AudioSoundSetGain(Id(sound), volume, time); }
double Impl_audio_sound_get_gain(twval sound) { return AudioSoundGetGain(Id(sound)); }
// The pitch arrives as a float, so a script value such as 0.1 is rounded to the nearest float
// before the audio layer sees it. The gain and the track position are narrowed in the same way.
void Impl_audio_sound_pitch(twval sound, float pitch) { AudioSoundSetPitch(Id(sound), pitch); }
double Impl_audio_sound_get_pitch(twval sound) { return AudioSoundGetPitch(Id(sound)); }
double Impl_audio_sound_length(twval sound) { return AudioSoundLength(Id(sound)); }
void Impl_audio_sound_set_track_position(twval sound, float time) { AudioSoundSetTrackPosition(Id(sound), time); }
double Impl_audio_sound_get_track_position(twval sound) { return AudioSoundGetTrackPosition(Id(sound)); }
// The six loop functions convert the sound with ArgToInt32 and not with Id, so a number outside
// the 32-bit range follows that converter's rule instead of being cut to its low 32 bits.
void Impl_audio_sound_loop(twval sound, bool state) { AudioSoundSetLoop(ArgToInt32(sound), state); }
bool Impl_audio_sound_get_loop(twval sound) { return AudioSoundGetLoop(ArgToInt32(sound)); }
// Loop points stay double all the way, while the track position above is passed as a float.
void Impl_audio_sound_loop_start(twval sound, double time) { AudioSoundSetLoopStart(ArgToInt32(sound), time); }
double Impl_audio_sound_get_loop_start(twval sound) { return AudioSoundGetLoopStart(ArgToInt32(sound)); }
void Impl_audio_sound_loop_end(twval sound, double time) { AudioSoundSetLoopEnd(ArgToInt32(sound), time); }
double Impl_audio_sound_get_loop_end(twval sound) { return AudioSoundGetLoopEnd(ArgToInt32(sound)); }

// Only -1 stands for no asset and becomes undefined. Index 0 is a real answer and is boxed as 0,
// so a test for zero here would lose the first asset.
twval Impl_audio_sound_get_asset(twval instance) {
    const int32_t asset = AudioSoundGetAsset(Id(instance));
    return asset == -1 ? kUndefined : BoxInt32(asset);
}

double Impl_audio_get_type(twval sound) { return AudioGetType(Id(sound)); }
VXString* Impl_audio_get_name(twval sound) { return Text(AudioGetName(Id(sound))); }
// The cast to unsigned comes before the conversion to double, so that a mask with its top bit set
// reads as a positive number: all bits set gives 4294967295 and not -1. The emitter mask and the
// global mask are returned in the same way.
double Impl_audio_sound_get_listener_mask(twval sound) {
    return static_cast<uint32_t>(AudioSoundGetListenerMask(Id(sound)));
}
void Impl_audio_sound_set_listener_mask(twval sound, int32_t mask) { AudioSoundSetListenerMask(Id(sound), mask); }

// --- master gain, voices, system ---

void Impl_audio_master_gain(float gain) { AudioSetMasterGain(0, gain); }
// The listener is chosen by the script here; audio_master_gain is the same operation with listener
// 0 fixed.
void Impl_audio_set_master_gain(twval listener, float gain) { AudioSetMasterGain(Id(listener), gain); }
double Impl_audio_get_master_gain(twval listener) { return AudioGetMasterGain(Id(listener)); }
void Impl_audio_channel_num(int32_t num) { AudioSetChannelCount(num); }
// A constant answer that does not ask the audio layer, so it is the same when audio is disabled.
double Impl_audio_system() { return 1; }
// Serves two script names, audio_system_is_available and audio_system_is_initialised, so changing
// the answer changes both.
bool Impl_return_true() { return true; }
// A gain of 1 gives 0 dB and 0.5 about -6.02 dB. There is no guard on the range: 0 gives minus
// infinity and a negative gain gives NaN.
double Impl_lin_to_db(double x) { return 20.0 * std::log10(x); }
// The inverse of lin_to_db: 0 dB gives 1 and -20 dB gives 0.1. Minus infinity comes back as 0.
double Impl_db_to_lin(double x) { return std::pow(10.0, x / 20.0); }

// Deprecated music functions: one line at the detail level, nothing else.
template <NameLiteral Message>
void Impl_deprecated(const BuiltinCall&) {
    // The message is a template argument, so each deprecated name gets its own function with its
    // text built in. It is passed as a value for the placeholder, not as the format itself, so
    // braces in it would be printed as they are. The call's arguments are not looked at and cannot
    // raise an error.
    log::GetLogger()->Log(log::kDetail, "{}", Message.text);
}

// --- emitters ---

double Impl_audio_emitter_create() { return AudioEmitterCreate(); }
void Impl_audio_emitter_free(twval emitter) { AudioEmitterFree(Id(emitter)); }
bool Impl_audio_emitter_exists(twval emitter) { return AudioEmitterExists(Id(emitter)); }
// The coordinates go on as doubles; narrowing, if there is any, is left to the audio layer. Only
// the emitter is converted in this function.
void Impl_audio_emitter_position(twval emitter, double x, double y, double z) {
    AudioEmitterSetPosition(Id(emitter), x, y, z);
}
void Impl_audio_emitter_velocity(twval emitter, double vx, double vy, double vz) {
    AudioEmitterSetVelocity(Id(emitter), vx, vy, vz);
}
void Impl_audio_emitter_gain(twval emitter, double gain) { AudioEmitterSetGain(Id(emitter), gain); }
void Impl_audio_emitter_pitch(twval emitter, double pitch) { AudioEmitterSetPitch(Id(emitter), pitch); }
// Reference, maximum and factor come in the same order as arguments 4 to 6 of audio_play_sound_at.
void Impl_audio_emitter_falloff(twval emitter, double reference, double maximum, double factor) {
    AudioEmitterSetFalloff(Id(emitter), reference, maximum, factor);
}
double Impl_audio_emitter_get_gain(twval emitter) { return AudioEmitterGetGain(Id(emitter)); }
double Impl_audio_emitter_get_pitch(twval emitter) { return AudioEmitterGetPitch(Id(emitter)); }

// One template stands behind six getters: Velocity picks the vector at compile time and Component,
// which must be 0 to 2, picks x, y or z from it. <true, 1> is therefore the y velocity. Each call
// fetches the whole vector, so reading a full position from a script takes three fetches.
template <bool Velocity, int Component>
double Impl_emitter_component(twval emitter) {
    // The array has no starting values, so the getter it is passed to has to write all three
    // components.
    float v[3];
    if constexpr (Velocity)
        AudioEmitterGetVelocity(Id(emitter), v);
    else
        AudioEmitterGetPosition(Id(emitter), v);
    return v[Component];
}

// Unsigned for the same reason as the mask of a sound: the top bit must not make the number
// negative.
double Impl_audio_emitter_get_listener_mask(twval emitter) {
    return static_cast<uint32_t>(AudioEmitterGetListenerMask(Id(emitter)));
}
void Impl_audio_emitter_set_listener_mask(twval emitter, int32_t mask) {
    AudioEmitterSetListenerMask(Id(emitter), mask);
}

// --- listener and falloff ---

void Impl_audio_listener_position(double x, double y, double z) { AudioListenerSetPosition(0, x, y, z); }
// Acts on listener 0, as do the position and orientation functions beside it; the
// audio_listener_set_ functions are the same operations with the listener given by the script.
void Impl_audio_listener_velocity(double vx, double vy, double vz) { AudioListenerSetVelocity(0, vx, vy, vz); }
// The look-at vector comes first and the up vector second. All six are plain doubles, so mixing
// the two up would compile without a warning.
void Impl_audio_listener_orientation(double ax, double ay, double az, double ux, double uy, double uz) {
    AudioListenerSetOrientation(0, ax, ay, az, ux, uy, uz);
}
void Impl_audio_listener_set_position(twval listener, double x, double y, double z) {
    AudioListenerSetPosition(Id(listener), x, y, z);
}
void Impl_audio_listener_set_velocity(twval listener, double vx, double vy, double vz) {
    AudioListenerSetVelocity(Id(listener), vx, vy, vz);
}
void Impl_audio_listener_set_orientation(twval listener, double ax, double ay, double az, double ux, double uy,
                                         double uz) {
    AudioListenerSetOrientation(Id(listener), ax, ay, az, ux, uy, uz);
}
// A listener for which the audio layer has no map gives null, which a script can test before it
// reads from the result.
twval Impl_audio_listener_get_data(twval listener) { return MapOrNull(AudioListenerGetData(Id(listener))); }
double Impl_audio_get_listener_mask() { return static_cast<uint32_t>(AudioGetListenerMask()); }
void Impl_audio_set_listener_mask(int32_t mask) { AudioSetListenerMask(mask); }
twval Impl_audio_get_listener_info(twval listener) { return MapOrNull(AudioGetListenerInfo(Id(listener))); }
double Impl_audio_get_listener_count() { return AudioGetListenerCount(); }
// The model number is passed on as it is, with no range check on this side.
void Impl_audio_falloff_set_model(int32_t model) { AudioSetFalloffModel(model); }

// --- audio groups ---

bool Impl_audio_group_load(twval group) { return AudioGroupLoad(Id(group)); }
// Load and unload answer with the audio layer's bool, so a script can tell whether the request was
// taken.
bool Impl_audio_group_unload(twval group) { return AudioGroupUnload(Id(group)); }
bool Impl_audio_group_is_loaded(twval group) { return AudioGroupIsLoaded(Id(group)); }
double Impl_audio_group_load_progress(twval group) { return AudioGroupLoadProgress(Id(group)); }
VXString* Impl_audio_group_name(twval group) { return Text(AudioGroupName(Id(group))); }
void Impl_audio_group_stop_all(twval group) { AudioGroupStopAll(Id(group)); }
// The group converts here, while gain and time were converted by the wrapper before this function
// ran. A bad gain is therefore reported before a bad group.
void Impl_audio_group_set_gain(twval group, float gain, int32_t time) { AudioGroupSetGain(Id(group), gain, time); }
double Impl_audio_group_get_gain(twval group) { return AudioGroupGetGain(Id(group)); }

// Copies the ids into a new script array of exactly that size, so assets {4, 9} become [4, 9] and
// a group without assets gives an empty array. Changing the array in a script does not change the
// group.
VXArray* Impl_audio_group_get_assets(twval group) {
    const std::vector<int32_t> assets = AudioGroupGetAssets(ArgToInt32(group));
    VXArray* array = VXArray::Create(static_cast<int64_t>(assets.size()));
    for (size_t i = 0; i < assets.size(); ++i) array->Set(static_cast<int64_t>(i), BoxInt32(assets[i]));
    return array;
}

// Uses ArgToInt32 like audio_group_get_assets, not Id as the group functions above do.
double Impl_audio_sound_get_audio_group(twval sound) { return AudioSoundGetGroup(ArgToInt32(sound)); }

// --- buffer sounds and play queues ---

double Impl_audio_create_buffer_sound(twval buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                      int32_t channels) {
    // This test has to stay ahead of Id: with audio disabled, a bad buffer argument then gives -1
    // instead of an error. The other five arguments are typed, so the wrapper has converted them
    // already and can still raise one.
    if (AudioIsDisabled()) return -1;  // without even converting the buffer
    return AudioCreateBufferSound(Id(buffer), format, rate, offset, length, channels);
}
// The success flag is turned into the number 1 or 0, so the script gets a number and not a bool.
// Freeing a play queue answers in the same way.
double Impl_audio_free_buffer_sound(twval sound) { return AudioFreeBufferSound(Id(sound)) ? 1 : 0; }
double Impl_audio_create_play_queue(int32_t format, int32_t rate, int32_t channels) {
    return AudioCreatePlayQueue(format, rate, channels, true);
}
double Impl_audio_free_play_queue(twval queue) { return AudioFreePlayQueue(Id(queue)) ? 1 : 0; }
double Impl_audio_queue_sound(twval queue, twval buffer, int32_t offset, int32_t length) {
    // C++ does not fix the order in which the arguments of one call are evaluated, so the buffer
    // gets a statement of its own. With both arguments bad, the error is then the buffer's on
    // every compiler.
    const int32_t bufferIndex = Id(buffer);  // the buffer converts before the queue
    return AudioQueueSound(Id(queue), bufferIndex, offset, length);
}

// --- recording ---

double Impl_audio_start_recording(twval recorder) { return AudioStartRecording(Id(recorder)); }
// The result goes back as a number, just as the audio layer gives it; this function does not
// translate failures.
double Impl_audio_stop_recording(twval handle) { return AudioStopRecording(Id(handle)); }
double Impl_audio_get_recorder_count() { return AudioGetRecorderCount(); }
// Null when the audio layer returns no map for that recorder index.
twval Impl_audio_get_recorder_info(twval recorder) { return MapOrNull(AudioGetRecorderInfo(Id(recorder))); }

// --- sync groups ---

double Impl_audio_create_sync_group(bool looping) { return AudioCreateSyncGroup(looping); }
void Impl_audio_destroy_sync_group(twval group) { AudioDestroySyncGroup(Id(group)); }
double Impl_audio_play_in_sync_group(twval group, twval sound) {
    // A separate statement for the same reason as in audio_queue_sound: inside one call the two
    // conversions could run in either order.
    const int32_t soundId = Id(sound);  // the sound converts before the group
    return AudioPlayInSyncGroup(Id(group), soundId);
}
void Impl_audio_start_sync_group(twval group) { AudioStartSyncGroup(Id(group)); }
void Impl_audio_pause_sync_group(twval group) { AudioPauseSyncGroup(Id(group)); }
void Impl_audio_resume_sync_group(twval group) { AudioResumeSyncGroup(Id(group)); }
void Impl_audio_stop_sync_group(twval group) { AudioStopSyncGroup(Id(group)); }
double Impl_audio_sync_group_get_track_pos(twval group) { return AudioSyncGroupGetTrackPos(Id(group)); }
// The value goes through Id and is passed on as an integer, not as a bool, although the parameter
// is called on. The registration below lists it as group_index.
void Impl_audio_sync_group_debug(twval on) { AudioSyncGroupDebug(Id(on)); }
bool Impl_audio_sync_group_is_playing(twval group) { return AudioSyncGroupIsPlaying(Id(group)); }
bool Impl_audio_sync_group_is_paused(twval group) { return AudioSyncGroupIsPaused(Id(group)); }

// --- streams ---

double Impl_audio_create_stream(const char* filename) { return AudioCreateStream(filename); }
double Impl_audio_destroy_stream(twval stream) { return AudioDestroyStream(Id(stream)); }

}  // namespace

// Each line ties a function to its script name and the names of its parameters, in the order of
// the C++ parameters. Those are template arguments, fixed at compile time. The script name can
// differ from the function's, as with the emitter components, so a new built-in needs both the
// function and a line here.
void RegisterAudioPlaybackBuiltins() {
    constexpr BuiltinOptions k{.attributes = 0};
    // The variadic built-ins list no parameter names, so the deprecated ones are given their
    // length by hand: 2 for audio_play_music and audio_music_gain, 0 for the other four.
    constexpr BuiltinOptions kLength0{.attributes = 0, .length = 0};
    constexpr BuiltinOptions kLength2{.attributes = 0, .length = 2};
    DefineBuiltin<Impl_lin_to_db, "lin_to_db", "x">(k);
    DefineBuiltin<Impl_db_to_lin, "db_to_lin", "x">(k);
    DefineBuiltin<Impl_audio_listener_position, "audio_listener_position", "x", "y", "z">(k);
    DefineBuiltin<Impl_audio_listener_velocity, "audio_listener_velocity", "vx", "vy", "vz">(k);
    DefineBuiltin<Impl_audio_listener_orientation, "audio_listener_orientation", "lookat_x", "lookat_y", "lookat_z",
                  "up_x", "up_y", "up_z">(k);
    DefineBuiltin<Impl_audio_emitter_position, "audio_emitter_position", "emitter", "x", "y", "z">(k);
    DefineBuiltin<Impl_audio_emitter_velocity, "audio_emitter_velocity", "emitter", "vx", "vy", "vz">(k);
    DefineBuiltin<Impl_audio_system, "audio_system">(k);
    DefineBuiltin<Impl_audio_emitter_create, "audio_emitter_create">(k);
    DefineBuiltin<Impl_audio_emitter_free, "audio_emitter_free", "emitterId">(k);
    // The three play functions are variadic because of their optional last arguments. Their real
    // minimum counts of 3, 4 and 9 are checked inside them.
    DefineVariadicBuiltin<Impl_audio_play_sound, "audio_play_sound", 0>(k);
    DefineVariadicBuiltin<Impl_audio_play_sound_on, "audio_play_sound_on", 0>(k);
    DefineVariadicBuiltin<Impl_audio_play_sound_at, "audio_play_sound_at", 0>(k);
    DefineBuiltin<Impl_audio_play_sound_ext, "audio_play_sound_ext", "params">(k);
    DefineBuiltin<Impl_audio_falloff_set_model, "audio_falloff_set_model", "falloffmodel">(k);
    DefineBuiltin<Impl_audio_stop_sound, "audio_stop_sound", "soundId">(k);
    DefineBuiltin<Impl_audio_pause_sound, "audio_pause_sound", "soundId">(k);
    DefineBuiltin<Impl_audio_resume_sound, "audio_resume_sound", "soundId">(k);
    DefineBuiltin<Impl_audio_pause_all, "audio_pause_all">(k);
    DefineBuiltin<Impl_audio_resume_all, "audio_resume_all">(k);
    DefineBuiltin<Impl_audio_is_playing, "audio_is_playing", "soundId">(k);
    DefineBuiltin<Impl_audio_is_paused, "audio_is_paused", "soundId">(k);
    DefineBuiltin<Impl_audio_exists, "audio_exists", "soundId">(k);
    // Both names share one function with a fixed answer; see Impl_return_true before giving either
    // a real check.
    DefineBuiltin<Impl_return_true, "audio_system_is_available">(k);
    DefineBuiltin<Impl_return_true, "audio_system_is_initialised">(k);
    DefineBuiltin<Impl_audio_sound_is_playable, "audio_sound_is_playable", "soundId">(k);
    DefineBuiltin<Impl_audio_master_gain, "audio_master_gain", "gain">(k);
    DefineBuiltin<Impl_audio_emitter_exists, "audio_emitter_exists", "index">(k);
    DefineBuiltin<Impl_audio_get_type, "audio_get_type", "index">(k);
    DefineBuiltin<Impl_audio_emitter_gain, "audio_emitter_gain", "emitter", "gain">(k);
    DefineBuiltin<Impl_audio_emitter_pitch, "audio_emitter_pitch", "emitter", "pitch">(k);
    DefineBuiltin<Impl_audio_emitter_falloff, "audio_emitter_falloff", "emitter", "falloff_ref", "falloff_max",
                  "falloff_factor">(k);
    DefineBuiltin<Impl_audio_channel_num, "audio_channel_num", "num">(k);
    // Every deprecated name needs its own message text here, since the text is all that tells the
    // functions apart in the log.
    DefineVariadicBuiltin<Impl_deprecated<"audio_play_music :: deprecated function\n">, "audio_play_music", 0>(
        kLength2);
    DefineVariadicBuiltin<Impl_deprecated<"audio_stop_music :: deprecated function\n">, "audio_stop_music", 0>(
        kLength0);
    DefineVariadicBuiltin<Impl_deprecated<"audio_pause_music :: deprecated function\n">, "audio_pause_music", 0>(
        kLength0);
    DefineVariadicBuiltin<Impl_deprecated<"audio_resume_music :: deprecated function\n">, "audio_resume_music", 0>(
        kLength0);
    DefineVariadicBuiltin<Impl_deprecated<"audio_music_is_playing :: deprecated function\n">,
                          "audio_music_is_playing", 0>(kLength0);
    DefineVariadicBuiltin<Impl_deprecated<"audio_music_gain :: deprecated function\n">, "audio_music_gain", 0>(
        kLength2);
    DefineBuiltin<Impl_audio_sound_gain, "audio_sound_gain", "sound", "volume", "time">(k);
    DefineBuiltin<Impl_audio_sound_pitch, "audio_sound_pitch", "sound", "pitch">(k);
    DefineBuiltin<Impl_audio_stop_all, "audio_stop_all">(k);
    DefineBuiltin<Impl_audio_sound_length, "audio_sound_length", "soundId">(k);
    DefineBuiltin<Impl_audio_emitter_get_gain, "audio_emitter_get_gain", "emitterid">(k);
    DefineBuiltin<Impl_audio_emitter_get_pitch, "audio_emitter_get_pitch", "emitterid">(k);
    // False selects the position and true the velocity, followed by the component's index. A wrong
    // pair would still compile and quietly return another axis, so the pairs must match the x, y,
    // z and vx, vy, vz in the names.
    DefineBuiltin<Impl_emitter_component<false, 0>, "audio_emitter_get_x", "emitterid">(k);
    DefineBuiltin<Impl_emitter_component<false, 1>, "audio_emitter_get_y", "emitterid">(k);
    DefineBuiltin<Impl_emitter_component<false, 2>, "audio_emitter_get_z", "emitterid">(k);
    DefineBuiltin<Impl_emitter_component<true, 0>, "audio_emitter_get_vx", "emitterid">(k);
    DefineBuiltin<Impl_emitter_component<true, 1>, "audio_emitter_get_vy", "emitterid">(k);
    DefineBuiltin<Impl_emitter_component<true, 2>, "audio_emitter_get_vz", "emitterid">(k);
    DefineBuiltin<Impl_audio_listener_set_position, "audio_listener_set_position", "listener", "x", "y", "z">(k);
    DefineBuiltin<Impl_audio_listener_set_velocity, "audio_listener_set_velocity", "listener", "vx", "vy", "vz">(k);
    DefineBuiltin<Impl_audio_listener_set_orientation, "audio_listener_set_orientation", "listener", "lookat_x",
                  "lookat_y", "lookat_z", "up_x", "up_y", "up_z">(k);
    DefineBuiltin<Impl_audio_listener_get_data, "audio_listener_get_data", "listenerId">(k);
    DefineBuiltin<Impl_audio_set_master_gain, "audio_set_master_gain", "listener", "gain">(k);
    DefineBuiltin<Impl_audio_get_master_gain, "audio_get_master_gain", "listenerId">(k);
    DefineBuiltin<Impl_audio_sound_get_gain, "audio_sound_get_gain", "index">(k);
    DefineBuiltin<Impl_audio_sound_get_pitch, "audio_sound_get_pitch", "index">(k);
    DefineBuiltin<Impl_audio_get_name, "audio_get_name", "index">(k);
    DefineBuiltin<Impl_audio_sound_get_asset, "audio_sound_get_asset", "index">(k);
    DefineBuiltin<Impl_audio_sound_set_track_position, "audio_sound_set_track_position", "sound", "time">(k);
    DefineBuiltin<Impl_audio_sound_get_track_position, "audio_sound_get_track_position", "index">(k);
    DefineBuiltin<Impl_audio_sound_loop, "audio_sound_loop", "sound", "state">(k);
    DefineBuiltin<Impl_audio_sound_get_loop, "audio_sound_get_loop", "id">(k);
    DefineBuiltin<Impl_audio_sound_loop_start, "audio_sound_loop_start", "sound", "time">(k);
    DefineBuiltin<Impl_audio_sound_get_loop_start, "audio_sound_get_loop_start", "id">(k);
    DefineBuiltin<Impl_audio_sound_loop_end, "audio_sound_loop_end", "sound", "time">(k);
    DefineBuiltin<Impl_audio_sound_get_loop_end, "audio_sound_get_loop_end", "id">(k);
    DefineBuiltin<Impl_audio_group_load, "audio_group_load", "groupId">(k);
    DefineBuiltin<Impl_audio_group_unload, "audio_group_unload", "groupId">(k);
    DefineBuiltin<Impl_audio_group_is_loaded, "audio_group_is_loaded", "groupId">(k);
    DefineBuiltin<Impl_audio_group_load_progress, "audio_group_load_progress", "groupId">(k);
    DefineBuiltin<Impl_audio_group_name, "audio_group_name", "groupId">(k);
    DefineBuiltin<Impl_audio_group_stop_all, "audio_group_stop_all", "groupId">(k);
    DefineBuiltin<Impl_audio_group_set_gain, "audio_group_set_gain", "group", "gain", "time">(k);
    DefineBuiltin<Impl_audio_group_get_gain, "audio_group_get_gain", "groupId">(k);
    DefineBuiltin<Impl_audio_group_get_assets, "audio_group_get_assets", "groupId">(k);
    DefineBuiltin<Impl_audio_sound_get_audio_group, "audio_sound_get_audio_group", "id">(k);
    // Six names for six parameters; the first is the one that the function converts itself.
    DefineBuiltin<Impl_audio_create_buffer_sound, "audio_create_buffer_sound", "buffer", "format", "rate", "offset",
                  "length", "channels">(k);
    DefineBuiltin<Impl_audio_free_buffer_sound, "audio_free_buffer_sound", "index">(k);
    DefineBuiltin<Impl_audio_create_play_queue, "audio_create_play_queue", "queueFormat", "queueRate",
                  "queueChannels">(k);
    DefineBuiltin<Impl_audio_free_play_queue, "audio_free_play_queue", "queueId">(k);
    // The listed order is the order in the script call, queue first, and has nothing to do with
    // the buffer being converted first.
    DefineBuiltin<Impl_audio_queue_sound, "audio_queue_sound", "queue", "buffer", "bufferOffset", "bufferLength">(k);
    DefineBuiltin<Impl_audio_start_recording, "audio_start_recording", "recorder_index">(k);
    DefineBuiltin<Impl_audio_stop_recording, "audio_stop_recording", "recorder_index">(k);
    DefineBuiltin<Impl_audio_get_recorder_count, "audio_get_recorder_count">(k);
    DefineBuiltin<Impl_audio_get_recorder_info, "audio_get_recorder_info", "recorder_index">(k);
    DefineBuiltin<Impl_audio_sound_get_listener_mask, "audio_sound_get_listener_mask", "soundID">(k);
    DefineBuiltin<Impl_audio_sound_set_listener_mask, "audio_sound_set_listener_mask", "sound", "mask">(k);
    DefineBuiltin<Impl_audio_emitter_get_listener_mask, "audio_emitter_get_listener_mask", "emitterID">(k);
    DefineBuiltin<Impl_audio_emitter_set_listener_mask, "audio_emitter_set_listener_mask", "emitter", "mask">(k);
    DefineBuiltin<Impl_audio_get_listener_mask, "audio_get_listener_mask">(k);
    DefineBuiltin<Impl_audio_set_listener_mask, "audio_set_listener_mask", "mask">(k);
    DefineBuiltin<Impl_audio_get_listener_info, "audio_get_listener_info", "listenerId">(k);
    DefineBuiltin<Impl_audio_get_listener_count, "audio_get_listener_count">(k);
    DefineBuiltin<Impl_audio_create_sync_group, "audio_create_sync_group", "looping">(k);
    DefineBuiltin<Impl_audio_destroy_sync_group, "audio_destroy_sync_group", "group_index">(k);
    DefineBuiltin<Impl_audio_play_in_sync_group, "audio_play_in_sync_group", "group", "sound">(k);
    DefineBuiltin<Impl_audio_start_sync_group, "audio_start_sync_group", "group_index">(k);
    DefineBuiltin<Impl_audio_pause_sync_group, "audio_pause_sync_group", "group_index">(k);
    DefineBuiltin<Impl_audio_resume_sync_group, "audio_resume_sync_group", "group_index">(k);
    DefineBuiltin<Impl_audio_stop_sync_group, "audio_stop_sync_group", "group_index">(k);
    DefineBuiltin<Impl_audio_sync_group_get_track_pos, "audio_sync_group_get_track_pos", "group_index">(k);
    DefineBuiltin<Impl_audio_sync_group_debug, "audio_sync_group_debug", "group_index">(k);
    DefineBuiltin<Impl_audio_sync_group_is_playing, "audio_sync_group_is_playing", "group_index">(k);
    DefineBuiltin<Impl_audio_sync_group_is_paused, "audio_sync_group_is_paused", "group_index">(k);
    DefineBuiltin<Impl_audio_create_stream, "audio_create_stream", "filename">(k);
    DefineBuiltin<Impl_audio_destroy_stream, "audio_destroy_stream", "soundid">(k);
}

}  // namespace tw
