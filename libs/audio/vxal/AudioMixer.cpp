/*
 * Mixes the buses into the output, routes emitters to them, and works out a source's channel gains
 * and Doppler ratio from its place relative to the listener. Host calls find buses and effects by
 * id in one global mixer; slots and routes change under its lock, while bus gain and bypass are
 * atomics. ProcessBuses runs the secondary buses, sums them into the main bus and adds that to the
 * output. InitialisePanning has to fill a device's tables before SpatialiseSource reads them.
 * Where both locks are needed, the mixer lock is taken before the context lock.
 */
#include "audio/vxal/AudioMixer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

AudioMixer* g_mixer = nullptr;
// The main bus is 0; the others count from 1 and their ids are never reused.
int32_t g_next_bus_id = 1;

int32_t NoMixer() { return VxalFail(kVxalNotInitialised, "Audio mixer has not been initialised\n"); }
int32_t NoBus() { return VxalFail(kVxalNoSuchObject, "Handle did not map to an existing audio bus\n"); }
int32_t NoEffect() { return VxalFail(kVxalNoSuchObject, "Handle did not map to an existing audio effect\n"); }

AudioDeviceFormat CurrentFormat() {
    AudioDeviceFormat format;
    if (ALCdevice_struct* device = vxalcGetContextsDevice()) {
        format.sampleRate = device->frequency;
        format.channels = device->channels;
    }
    return format;
}

struct Vec3 {
    double x, y, z;
};
Vec3 Load(const float* v) { return {v[0], v[1], v[2]}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec3 v) { return std::sqrt(Dot(v, v)); }
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 Normalise(Vec3 v) {
    double length = Length(v);
    return length == 0 ? v : Vec3{v.x / length, v.y / length, v.z / length};
}

// Picks the gain for a distance by the source's model. The guards return 1, no attenuation, where
// the distances would make a formula divide by zero or lose its meaning. Inverse distance with
// reference 100, rolloff 1 and distance 300 gives 100 / (100 + 200), about 0.33. The linear models
// can go below 0 with a rolloff above 1; SpatialiseSource later raises the product to the source's
// minimum gain.
double Attenuation(const ALsource& source, double dist) {
    double ref = source.reference_distance, max = source.max_distance, r = source.rolloff_factor;
    double dc = std::min(max, std::max(ref, dist));
    // Brings the gain to exactly 0 at the maximum distance. With reference 100 and maximum 500 it
    // is 1 at 100, 0.5 to the power 0.6 or about 0.66 at 300, and 0 at 500. It is a lambda so that
    // it runs only after a guard has ensured that the two distances differ.
    auto fade = [&] { return std::pow((max - dc) / (max - ref), dc / max); };
    switch (source.distance_model) {
        case AL_INVERSE_DISTANCE:
            if (ref > 0 && ref + r * (dist - ref) > 0) return ref / (ref + r * (dist - ref));
            return 1;
        case AL_INVERSE_DISTANCE_CLAMPED:
            if (ref > 0 && ref <= max && ref + r * (dc - ref) > 0) return ref / (ref + r * (dc - ref));
            return 1;
        case AL_LINEAR_DISTANCE:
            // Distance is capped at the maximum but not raised to the reference, so with a
            // positive rolloff a nearer source gets more than 1.
            if (max != ref) return 1 - r * (std::min(dist, max) - ref) / (max - ref);
            return 1;
        case AL_LINEAR_DISTANCE_CLAMPED:
            if (ref <= max && max != ref) return 1 - r * (dc - ref) / (max - ref);
            return 1;
        case AL_EXPONENT_DISTANCE:
            if (dist > 0 && ref > 0) return std::pow(dist / ref, -r);
            return 1;
        case AL_EXPONENT_DISTANCE_CLAMPED:
            if (ref <= max && dc > 0 && ref > 0) return std::pow(dc / ref, -r);
            return 1;
        case AL_INVERSE_DISTANCE_FADE:
            if (ref > 0 && ref < max && ref + r * (dc - ref) > 0) return ref / (ref + r * (dc - ref)) * fade();
            return 1;
        case AL_EXPONENT_DISTANCE_FADE:
            if (ref > 0 && ref < max) return std::pow(dc / ref, -r) * fade();
            return 1;
        default: return 1;
    }
}

// The angle of panning row i, clockwise from straight ahead.
double RowAngle(int i) {
    // Each quarter turn has 128 rows, spaced by the ratio of the sideways and forward parts rather
    // than by equal angles. SpatialiseSource can therefore find a row by division alone, and both
    // must keep the same spacing. Row 64 is 45 degrees, 128 is 90, 256 is -180 and 384 is -90.
    if (i < 128) return std::atan(double(i) / (128 - i));
    if (i < 256) return M_PI / 2 + std::atan(double(i - 128) / (256 - i));
    if (i < 384) return -M_PI + std::atan(double(i - 256) / (384 - i));
    return -M_PI / 2 + std::atan(double(i - 384) / (512 - i));
}

// Angles are in radians and must ascend, because InitialisePanning looks for a direction between
// neighbours. The speaker numbers are columns of the panning table.
struct Ring {
    int count;
    float angles[7];
    int speakers[7];
};

// The ring may be smaller than the channel count: the 6-channel layout has 5 entries. Column 3 is
// in no ring and gets its gain unpanned in SpatialiseSource. For an unlisted format both outputs
// stay untouched.
bool RingOf(int32_t format, Ring* ring, int32_t* channels) {
    constexpr float kPi = float(M_PI);
    switch (format) {
        case 0x1102: case 0x1103: case 0x10011:
            *ring = {2, {-kPi / 2, kPi / 2}, {0, 1}};
            *channels = 2;
            return true;
        case 0x1204: case 0x1205: case 0x1206:
            *ring = {4, {-3 * kPi / 4, -kPi / 4, kPi / 4, 3 * kPi / 4}, {4, 0, 1, 5}};
            *channels = 4;
            return true;
        case 0x120A: case 0x120B: case 0x120C:
            *ring = {5, {-1.9198622f, -0.5235988f, 0, 0.5235988f, 1.9198622f}, {4, 0, 2, 1, 5}};
            *channels = 6;
            return true;
        case 0x120D: case 0x120E: case 0x120F:
            *ring = {6, {-kPi / 2, -0.5235988f, 0, 0.5235988f, kPi / 2, kPi}, {7, 0, 2, 1, 8, 6}};
            *channels = 7;
            return true;
        case 0x1210: case 0x1211: case 0x1212:
            *ring = {7, {-2.617994f, -kPi / 2, -0.5235988f, 0, 0.5235988f, kPi / 2, 2.617994f}, {4, 7, 0, 2, 1, 8, 5}};
            *channels = 8;
            return true;
        default: return false;
    }
}

}  // namespace

AudioBus::AudioBus(int32_t bus_id) : id(bus_id) { gain.id = NextEffectId(); }

void AudioBus::Process(int32_t channels, int32_t frames, bool main) {
    // A bypassed bus skips its effects and its gain, yet ProcessBuses still adds its block to the
    // mix.
    if (bypass.load(std::memory_order_relaxed)) return;
    // Without emitters a secondary bus stands still, effect tails included; the main bus must run
    // for what the others feed into it.
    if (!main && emitters.empty()) return;
    for (auto& slot : slots) {
        if (slot) slot->Process(block.data, channels, frames);
    }
    double target = gain.target.load(std::memory_order_relaxed);
    double current = gain.current.load(std::memory_order_relaxed);
    bool apply = !gain.bypass.load(std::memory_order_relaxed);
    float* sample = block.data;
    for (int32_t frame = 0; frame < frames; ++frame) {
        // Each frame moves the gain a fixed fraction of the way to the target, which avoids a step
        // in the sound. It keeps moving while the gain stage is bypassed, so the stage resumes at
        // the up-to-date level.
        current = target * BusGain::kK + current * BusGain::kOneMinusK;
        if (apply) {
            for (int32_t c = 0; c < channels; ++c) sample[c] = float(sample[c] * current);
        }
        sample += channels;
    }
    gain.current.store(current, std::memory_order_relaxed);
}

AudioMixer::AudioMixer() : main_bus(0) { lock = VxalMutexes().create(); }

AudioMixer::~AudioMixer() { VxalMutexes().destroy(lock); }

AudioBus* AudioMixer::FindBus(int32_t id) {
    if (id == main_bus.id) return &main_bus;
    for (auto& bus : buses) {
        if (bus->id == id) return bus.get();
    }
    return nullptr;
}

// Moves emitters and sources to the main bus, then removes the bus. The caller must not pass the
// main bus, which is a member and not in the list.
void AudioMixer::FreeBus(AudioBus* bus) {
    // Declared before the lock, so it is destroyed after the lock is released and the bus's memory
    // and effects are freed without holding up the mixer.
    std::unique_ptr<AudioBus> dead;
    VxalLock hold(lock);
    std::vector<const void*> moved = bus->emitters;
    for (const void* emitter : moved) {
        bus->emitters.clear();
        main_bus.emitters.push_back(emitter);
        emitter_buses[emitter] = &main_bus;
    }
    // Sources still pointing at the bus go back to the main bus with their emitters.
    if (ALCcontext* context = vxalGetContext()) {
        VxalLock context_lock(context->lock);
        for (ALsource* source = context->sources; source; source = source->next) {
            if (source->bus == bus) source->bus = &main_bus;
        }
        // Free sources need this too: a pointer left in one would dangle once the source is used
        // again.
        for (ALsource* source = context->free_sources; source; source = source->next) {
            if (source->bus == bus) source->bus = &main_bus;
        }
    }
    for (auto it = buses.begin(); it != buses.end(); ++it) {
        if (it->get() == bus) {
            dead = std::move(*it);
            buses.erase(it);
            break;
        }
    }
}

// The bus must not be null. An emitter already on it returns before the source ids are looked at;
// otherwise the emitter moves between the lists and the sources found for its ids follow. Ids that
// match no source are skipped.
void AudioMixer::RouteEmitter(const void* emitter, AudioBus* bus, const int32_t* source_ids, int32_t count) {
    VxalLock hold(lock);
    AudioBus* old = EmitterBus(emitter);
    if (old == bus) return;
    if (old) std::erase(old->emitters, emitter);
    if (std::find(bus->emitters.begin(), bus->emitters.end(), emitter) == bus->emitters.end()) {
        bus->emitters.push_back(emitter);
    }
    emitter_buses[emitter] = bus;
    if (ALCcontext* context = vxalGetContext()) {
        VxalLock context_lock(context->lock);
        for (int32_t i = 0; i < count; ++i) {
            if (ALsource* source = FindSource(context, source_ids[i])) source->bus = bus;
        }
    }
}

AudioBus* AudioMixer::EmitterBus(const void* emitter) const {
    auto it = emitter_buses.find(emitter);
    return it == emitter_buses.end() ? nullptr : it->second;
}

int32_t AudioMixer::CreateEffect(int32_t type, const double* params) {
    std::shared_ptr<AudioEffect> effect = AudioEffectFactory(type, params, CurrentFormat());
    if (!effect) return -1;
    effects[effect->Id()] = effect;
    return effect->Id();
}

std::shared_ptr<AudioEffect> AudioMixer::FindEffect(int32_t id) const {
    auto it = effects.find(id);
    return it == effects.end() ? nullptr : it->second;
}

// Walks the slots as well as the table, because an effect freed by the host can live on in a slot.
// The list of effects already reset spares those found in both places, or in several slots, a
// second reset.
void AudioMixer::DeviceChanged(const AudioDeviceFormat& new_format) {
    VxalLock hold(lock);
    format = new_format;
    std::vector<AudioEffect*> reset;
    for (auto& [id, effect] : effects) {
        effect->DeviceReset(new_format);
        reset.push_back(effect.get());
    }
    auto reset_slots = [&](AudioBus& bus) {
        for (auto& slot : bus.slots) {
            if (slot && std::find(reset.begin(), reset.end(), slot.get()) == reset.end()) {
                slot->DeviceReset(new_format);
                reset.push_back(slot.get());
            }
        }
    };
    reset_slots(main_bus);
    for (auto& bus : buses) reset_slots(*bus);
}

// Expects the blocks to hold at least channels x frames samples already, and clears none of them.
// The secondary buses come first, so the main bus's effects and gain work on the whole sum. The
// result is added to the output, which keeps what was there.
void AudioMixer::ProcessBuses(float* output, int32_t channels, int32_t frames) {
    size_t samples = size_t(channels) * size_t(frames);
    for (auto& bus : buses) {
        bus->Process(channels, frames, false);
        for (size_t i = 0; i < samples; ++i) main_bus.block.data[i] += bus->block.data[i];
    }
    main_bus.Process(channels, frames, true);
    for (size_t i = 0; i < samples; ++i) output[i] += main_bus.block.data[i];
}

// A second call keeps the existing mixer with its buses and effects.
void MixerCreate() {
    if (!g_mixer) g_mixer = new AudioMixer;
}

void MixerDestroy() {
    delete g_mixer;
    g_mixer = nullptr;
}

AudioMixer* GetMixer() { return g_mixer; }

int32_t VXAL_BusCreate(int32_t* out_bus) {
    if (!out_bus) return VxalNullArgument();
    if (!g_mixer) return NoMixer();
    auto bus = std::make_unique<AudioBus>(g_next_bus_id++);
    *out_bus = bus->id;
    VxalLock hold(g_mixer->lock);
    g_mixer->buses.push_back(std::move(bus));
    return kVxalOk;
}

int32_t VXAL_BusFree(int32_t bus) {
    if (bus == 0) return VxalFail(kVxalWrongState, "Cannot free main audio bus\n");
    // Without a mixer there are no secondary buses left, so freeing one counts as done.
    if (!g_mixer) return kVxalOk;
    AudioBus* found = g_mixer->FindBus(bus);
    if (!found) return NoBus();
    g_mixer->FreeBus(found);
    return kVxalOk;
}

int32_t VXAL_BusGetParam(int32_t bus, int32_t parameter, double* out) {
    if (!out) return VxalNullArgument();
    if (!g_mixer) return NoMixer();
    AudioBus* found = g_mixer->FindBus(bus);
    if (!found) return NoBus();
    if (parameter == 0) {
        *out = found->bypass.load() ? 1 : 0;
    } else if (parameter == 1) {
        *out = found->gain.target.load();
    } else {
        return VxalFail(kVxalWrongState, "Attempted to get unknown bus parameter\n");
    }
    return kVxalOk;
}

int32_t VXAL_BusSetParam(int32_t bus, int32_t parameter, double value) {
    if (!g_mixer) return NoMixer();
    AudioBus* found = g_mixer->FindBus(bus);
    if (!found) return NoBus();
    if (parameter == 0) {
        found->bypass.store(value != 0);
    } else if (parameter == 1) {
        double gain = double(float(value));
        // NaN is tested apart because clamp would let it through. A negative gain becomes 0 and
        // infinity becomes DBL_MAX.
        gain = std::isnan(gain) ? 0 : std::clamp(gain, 0.0, DBL_MAX);
        found->gain.target.store(gain);
        // Current is set along with the target, so the gain jumps instead of gliding, unless a
        // block being mixed stores its own current afterwards.
        found->gain.current.store(gain);
    } else {
        return VxalFail(kVxalWrongState, "Attempted to set unknown bus parameter\n");
    }
    return kVxalOk;
}

int32_t VXAL_BusSetEffect(int32_t bus, int32_t slot, int32_t effect) {
    if (!g_mixer) return NoMixer();
    AudioBus* found = g_mixer->FindBus(bus);
    if (!found) return NoBus();
    std::shared_ptr<AudioEffect> share = g_mixer->FindEffect(effect);
    if (!share) return NoEffect();
    // A slot outside 0 to 7 changes nothing and still reports success, but only after both ids
    // were found.
    if (slot < 0 || slot > 7) return kVxalOk;
    {
        VxalLock hold(g_mixer->lock);
        found->slots[slot].swap(share);
    }
    return kVxalOk;  // the old share is dropped outside the lock
}

int32_t VXAL_BusClearEffect(int32_t bus, int32_t slot, int32_t* out_effect) {
    if (!out_effect) return VxalNullArgument();
    if (!g_mixer) return NoMixer();
    if (slot >= 8) return VxalFail(kVxalOutOfRange, "Attempted to clear a non-existent effect slot\n");
    AudioBus* found = g_mixer->FindBus(bus);
    if (!found) return NoBus();
    // Lives outside the locked scope, so if this was the last share the effect is destroyed after
    // the lock is released. The id handed back may then name an effect that no longer exists.
    std::shared_ptr<AudioEffect> old;
    if (slot >= 0) {
        VxalLock hold(g_mixer->lock);
        old.swap(found->slots[slot]);
    }
    if (!old) return VxalFail(kVxalWrongState, "Attempted to clear an empty bus slot\n");
    *out_effect = old->Id();
    return kVxalOk;
}

// The array must hold EffectParamCount(type) values, bypass first.
int32_t VXAL_EffectCreate(int32_t type, const double* params, int32_t* out_effect) {
    if (!out_effect || !params) return VxalNullArgument();
    if (!g_mixer) return NoMixer();
    int32_t id = g_mixer->CreateEffect(type, params);
    if (id < 0) return VxalFail(kVxalOutOfRange, "Value does not map to an audio effect type\n");
    *out_effect = id;
    return kVxalOk;
}

// Drops only the table's share. An effect in a bus slot runs on there, though its id is no longer
// found; one used solely as an EQ band goes away, since bands hold weak pointers. An unknown id is
// no error.
int32_t VXAL_EffectFree(int32_t effect) {
    if (g_mixer) g_mixer->effects.erase(effect);
    return kVxalOk;
}

int32_t VXAL_EffectSetParam(int32_t effect, int32_t parameter, double value) {
    if (!g_mixer) return NoMixer();
    std::shared_ptr<AudioEffect> found = g_mixer->FindEffect(effect);
    if (!found) return NoEffect();
    // A negative index turns into a huge unsigned one, which SetParam ignores; the call still
    // returns kVxalOk.
    found->SetParam(uint32_t(parameter), value);
    return kVxalOk;
}

int32_t VXAL_EQEffectSetBand(int32_t eq, int32_t band, int32_t band_effect) {
    if (!g_mixer) return NoMixer();
    std::shared_ptr<AudioEffect> found = g_mixer->FindEffect(eq);
    if (!found || found->Type() != EffectType::EQ) return NoEffect();
    // A band id that matches no effect gives an empty pointer, which clears the band.
    static_cast<EQEffect*>(found.get())->SetBand(band, g_mixer->FindEffect(band_effect));
    return kVxalOk;
}

int32_t VXAL_BusGetEmitterCount(int32_t bus, int32_t* out_count) {
    if (!out_count) return VxalNullArgument();
    if (!g_mixer) return NoMixer();
    AudioBus* found = g_mixer->FindBus(bus);
    if (!found) return NoBus();
    *out_count = int32_t(found->emitters.size());
    return kVxalOk;
}

int32_t VXAL_DeviceGetSampleRate(int32_t* out_rate) {
    if (!out_rate) return VxalNullArgument();
    ALCdevice_struct* device = vxalcGetContextsDevice();
    if (!device) return VxalFail(kVxalNotInitialised, "Audio output device has not been initialised\n");
    *out_rate = device->frequency;
    return kVxalOk;
}

// Writes ten floats: nine channel gains, with 0 beyond the device's channels, and the Doppler
// ratio in g[9]. Position is first brought into listener space, then distance, cone and listener
// gain give one level, and the panning table shares it out.
void SpatialiseSource(const ALsource& s, const ALCcontext& l, const ALCdevice_struct& device, float gain, float* g,
                      bool pan) {
    Vec3 p, d, vs, vl{0, 0, 0};
    // A relative source is already in listener space, so its vectors are used as they are and the
    // listener's velocity counts as 0.
    if (s.relative) {
        p = Load(s.position);
        d = Load(s.direction);
        vs = Load(s.velocity);
    } else {
        Vec3 at = Normalise(Load(l.listener_at)), up = Normalise(Load(l.listener_up));
        Vec3 right = Normalise(Cross(at, up));
        // Gives x to the right, y up and z behind the listener. With at (0,0,-1) and up (0,1,0),
        // right is (1,0,0), and a point 5 units ahead gets z = -5.
        auto map = [&](Vec3 w) { return Vec3{Dot(w, right), Dot(w, up), -Dot(w, at)}; };
        Vec3 lp = Load(l.listener_position);
        p = map({s.position[0] - lp.x, s.position[1] - lp.y, s.position[2] - lp.z});
        d = map(Load(s.direction));
        vs = map(Load(s.velocity));
        vl = map(Load(l.listener_velocity));
    }
    double dist = Length(p);
    // Points from the source to the listener. At distance 0 it is a zero vector, so the cone angle
    // becomes 90 degrees and the Doppler speeds 0.
    Vec3 u = dist == 0 ? Vec3{-p.x, -p.y, -p.z} : Vec3{-p.x / dist, -p.y / dist, -p.z / dist};

    double a = Attenuation(s, dist);

    double theta = 90;
    // The clamp keeps a rounding error just outside -1 to 1 from making acos return NaN.
    if (Length(d) != 0) theta = std::acos(std::clamp(Dot(Normalise(d), u), -1.0, 1.0)) * 180 / M_PI;
    double inner = s.cone_inner_angle, outer = s.cone_outer_angle, og = s.cone_outer_gain;
    double c;
    if (theta < inner) {
        c = 1;
    } else if (theta > outer) {
        c = og;
    } else if (outer <= inner) {
        c = 1;  // equal angles: a step at the angle, not a division by zero
    } else {
        // Linear between the angles: with inner 60, outer 120 and outer gain 0.2, an angle of 90
        // gives 1 - 0.8 * 30 / 60 = 0.6.
        c = 1 + (og - 1) * (theta - inner) / (outer - inner);
    }

    // The minimum applies before the listener gain, so a listener gain of 0 silences the source in
    // spite of it.
    float final_gain = l.listener_gain * float(std::max(double(s.min_gain), a * gain * c));

    // A dry source goes to the device's channels at equal level with ratio 1; distance and cone
    // still count.
    if (s.dry_mix) {
        for (int j = 0; j < 9; ++j) g[j] = j < device.channels ? final_gain : 0;
        g[9] = 1;
        return;
    }

    double df = double(l.doppler_factor) * s.doppler_scale;
    // Zero means no Doppler effect, and it would also be a divisor below.
    if (df == 0) {
        g[9] = 1;
    } else {
        double ss = double(l.doppler_velocity) * l.speed_of_sound;
        double lim = ss / df;
        // Keeps speeds 1 unit below the limit at which the denominator would reach 0 or change
        // sign. With speed of sound 343 and factor 1, a source approaching at 34.3 gives 343 /
        // 308.7, about 1.11; one at 400 is cut to 342.
        auto limit = [&](double v) { return v >= lim ? lim - 1 : v <= -lim ? 1 - lim : v; };
        double vss = limit(Dot(vs, u)), vls = limit(Dot(vl, u));
        g[9] = float((ss - vls * df) / (ss - vss * df));
    }

    // Dividing by the larger of the two leaves a source inside the reference distance with a short
    // vector, which the spread below turns into an even sound around the listener.
    double m = std::max(double(s.reference_distance), dist);
    double x = p.x, z = p.z;
    if (m > 0) {
        x /= m;
        z /= m;
    }
    double sum = std::fabs(x) + std::fabs(z);
    // Finds the row within a quarter turn, then mirrors it for behind and for left. For x = 1, z =
    // -1 it is 64; for x = 1, z = 1 it is 192; for x = -1, z = -1 it is 448.
    int i = sum > 0 ? int(std::fabs(x) * 128 / sum + 0.5) : 0;
    int row = z > 0 ? 256 - i : i;
    if (x < 0) row = 512 - row;
    // A source barely left of straight ahead rounds to 512, which has to wrap to row 0.
    row %= 512;
    double rho = std::sqrt(x * x + z * z);
    // Height is left out of rho, so a source directly overhead spreads evenly. On two channels
    // with rho 0 each gets about 0.71, which keeps the total power at 1.
    float spread = float((1 - rho) / std::sqrt(double(device.channels)));
    for (int j = 0; j < 9; ++j) g[j] = 0;
    for (int j = 0; j < device.channels && j < 9; ++j) {
        int k = device.channel_map[j];
        // Column 3 takes the full level from any direction, as do all channels when pan is off.
        if (k == 3 || !pan) {
            g[j] = final_gain;
        } else {
            g[j] = (device.panning[row][k] * float(rho) + spread) * final_gain;
        }
    }
}

// Takes the channel count from the layout where the format is known and fills the 512 direction
// rows. Call it again when the device's format changes, as the rows fit one layout only.
void InitialisePanning(ALCdevice_struct& device) {
    Ring ring;
    int32_t channels = device.channels;
    bool has_ring = RingOf(device.format, &ring, &channels);
    bool mono = device.format == 0x1100 || device.format == 0x1101 || device.format == 0x10010;
    if (mono) channels = 1;
    device.channels = channels;
    // A ring row writes just two columns, so values of an earlier layout would otherwise remain.
    for (auto& row : device.panning) std::fill(std::begin(row), std::end(row), 0.0f);
    if (mono) {
        for (auto& row : device.panning) row[2] = 1;
        device.channel_map[0] = 2;
    } else if (has_ring) {
        for (int k = 0; k < ring.count; ++k) device.channel_map[k] = ring.speakers[k];
        int n = ring.count - 1;
        for (int i = 0; i < 512; ++i) {
            double phi = RowAngle(i);
            float* row = device.panning[i];
            bool placed = false;
            for (int k = 0; k < n; ++k) {
                if (ring.angles[k] <= phi && phi < ring.angles[k + 1]) {
                    // Maps the gap between two speakers to a quarter circle, so the squares of the
                    // two gains add up to 1. Straight ahead on the two-speaker ring t is pi/4 and
                    // both get about 0.71.
                    double t = (phi - ring.angles[k]) * (M_PI / 2) / (ring.angles[k + 1] - ring.angles[k]);
                    row[ring.speakers[k]] = float(std::cos(t));
                    row[ring.speakers[k + 1]] = float(std::sin(t));
                    placed = true;
                    break;
                }
            }
            if (!placed) {
                // The last gap runs from the last speaker round the back to the first, so angles
                // before the first are moved up by a full turn. On the two-speaker ring, -135
                // degrees becomes 225 and t is 3 pi/8: about 0.38 for the right and 0.92 for the
                // left.
                double wrapped = phi < ring.angles[0] ? phi + 2 * M_PI : phi;
                double t = (wrapped - ring.angles[n]) * (M_PI / 2) / (ring.angles[0] + 2 * M_PI - ring.angles[n]);
                row[ring.speakers[n]] = float(std::cos(t));
                row[ring.speakers[0]] = float(std::sin(t));
            }
        }
    }
    device.SetChannelMap();
}

}  // namespace vxal
