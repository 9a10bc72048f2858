/*
 * Turns the audio groups and sounds of a JSON description into the group names and
 * tw::SoundDescription records, checking each value on the way. ReadAudioGroups has to run first,
 * because ReadSounds resolves and checks group references against its result. Problems go to the
 * fault callbacks with the path of the offending value, such as sounds[2].volume. The code after
 * such a call uses the value as if it were valid, so a callback must not return: it has to throw
 * or end the program.
 */
#include "AudioWriter.h"

#include <cmath>
#include <limits>

namespace wadtool {

namespace {

// A key set to null counts as absent, so it takes the default or is reported as missing.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
}

std::string Text(const rapidjson::Value& v, const std::string& where, const FaultReporter& fault) {
    if (!v.IsString()) fault(where + " must be a string");
    // Copied by length, since a copy that stops at the first zero would cut the text and hide the
    // very character the next line looks for.
    std::string text(v.GetString(), v.GetStringLength());
    if (text.find('\0') != std::string::npos) fault(where + " must not hold a zero character");
    return text;
}

bool Flag(const rapidjson::Value& object, const char* key, const std::string& where, const FaultReporter& fault) {
    const rapidjson::Value* v = Member(object, key);
    if (!v) return false;
    // The numbers 0 and 1 are refused too; only an absent or null key means false.
    if (!v->IsBool()) fault(where + "." + key + " must be true or false");
    return v->GetBool();
}

float Number(const rapidjson::Value& object, const char* key, float fallback, const std::string& where,
             const FaultReporter& fault) {
    const rapidjson::Value* v = Member(object, key);
    if (!v) return fallback;
    if (!v->IsNumber()) fault(where + "." + key + " must be a number");
    const double d = v->GetDouble();
    // The test is negated so that a NaN, for which each comparison is false, fails as well. A
    // value such as 1e39 fits a double but not a float and is refused before the cast.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max()))
        fault(where + "." + key + " must be a finite single-precision number");
    return static_cast<float>(d);
}

// Without this check a misspelled optional key, say "volum", would be ignored and the default used
// in silence.
void CheckKeys(const rapidjson::Value& object, const std::string& where, std::initializer_list<const char*> known,
               const FaultReporter& fault) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        bool found = false;
        for (const char* k : known) found = found || key == k;
        if (!found) fault(where + "." + key + ": unknown key");
    }
}

}  // namespace

std::vector<std::string> ReadAudioGroups(const rapidjson::Value& list, const FaultReporter& fault) {
    if (!list.IsArray()) fault("audiogroups must be an array");
    std::vector<std::string> groups;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const std::string where = "audiogroups[" + std::to_string(i) + "]";
        const rapidjson::Value& g = list[i];
        // Both "music" and {"name": "music"} are accepted. The position in the list becomes the
        // group's index, so order is kept and equal names stay separate entries.
        if (g.IsObject()) {
            CheckKeys(g, where, {"name"}, fault);
            const rapidjson::Value* name = Member(g, "name");
            if (!name) fault(where + ".name is missing");
            groups.push_back(Text(*name, where + ".name", fault));
        } else {
            groups.push_back(Text(g, where, fault));
        }
    }
    return groups;
}

std::vector<tw::SoundDescription> ReadSounds(const rapidjson::Value& list, const std::filesystem::path& base,
                                             const std::vector<std::string>& groups, const FaultReporter& fault,
                                             const FileFaultReporter& fileFault) {
    if (!list.IsArray()) fault("sounds must be an array");
    std::vector<tw::SoundDescription> sounds;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const std::string where = "sounds[" + std::to_string(i) + "]";
        const rapidjson::Value& s = list[i];
        if (!s.IsObject()) fault(where + " must be an object");
        CheckKeys(s, where,
                  {"name", "file", "group", "streamed", "newAudio", "compressed", "unCompressOnLoad", "origName",
                   "effects", "volume", "pan", "length"},
                  fault);
        tw::SoundDescription sound;
        const rapidjson::Value* name = Member(s, "name");
        if (!name) fault(where + ".name is missing");
        sound.name = Text(*name, where + ".name", fault);
        sound.streamed = Flag(s, "streamed", where, fault);
        sound.newAudio = Flag(s, "newAudio", where, fault);
        sound.compressed = Flag(s, "compressed", where, fault);
        sound.unCompressOnLoad = Flag(s, "unCompressOnLoad", where, fault);
        if (const rapidjson::Value* v = Member(s, "origName")) sound.origName = Text(*v, where + ".origName", fault);
        if (const rapidjson::Value* v = Member(s, "effects")) {
            // A number written with a fraction, such as 3.0, is held as a double and refused.
            if (!v->IsInt()) fault(where + ".effects must be a 32-bit integer");
            sound.effects = v->GetInt();
        }
        sound.volume = Number(s, "volume", 1, where, fault);
        sound.pan = Number(s, "pan", 0, where, fault);
        sound.audioLength = Number(s, "length", 0, where, fault);
        if (const rapidjson::Value* g = Member(s, "group")) {
            if (g->IsString()) {
                const std::string text(g->GetString(), g->GetStringLength());
                int32_t found = -1;
                // The search stops at the first match, so of two groups with one name the earlier
                // is used.
                for (size_t k = 0; k < groups.size() && found < 0; ++k)
                    if (groups[k] == text) found = static_cast<int32_t>(k);
                if (found < 0) fault(where + ".group: no audio group named " + text);
                sound.groupIndex = found;
            } else {
                if (!g->IsInt()) fault(where + ".group must name an audio group or give its index");
                sound.groupIndex = g->GetInt();
            }
        }
        // Covers an index given directly as well as the record's own default when no group is
        // named. The sign is tested before the cast, which would turn -1 into a huge number. Three
        // groups allow 0 to 2, and an empty list allows no sound at all.
        if (sound.groupIndex < 0 || static_cast<size_t>(sound.groupIndex) >= groups.size())
            fault(where + ".group: there are " + std::to_string(groups.size()) + " audio groups");
        if (!sound.streamed) {
            const rapidjson::Value* file = Member(s, "file");
            if (!file) fault(where + ".file is missing (a sound that is not streamed needs its waveform)");
            // A relative name is taken from `base`; an absolute one replaces it, as the path
            // operator defines.
            const std::filesystem::path path = base / Text(*file, where + ".file", fault);
            std::error_code ec;
            // The error-code form does not throw, so a missing file, a folder and a failed lookup
            // all end in the same report.
            if (!std::filesystem::is_regular_file(path, ec)) fileFault(path.string(), "cannot read the waveform");
            (sound.compressed ? sound.oggCacheName : sound.wavCacheName) = path.string();
        } else if (Member(s, "file")) {
            fault(where + ".file: a streamed sound plays from <name>.ogg beside the game");
        }
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

}  // namespace wadtool
