// wadtool's audio: the description's "audiogroups" and "sounds", written as the AGRP, SOND and AUDO
// chunks and the audio-group files beside the game (libs/wad's audio writers).
//
//   "audiogroups": [ "audiogroup_default", { "name": "ag_music" } ]
//   "sounds": [ { "name": "snd_jump", "file": "jump.wav", "group": "audiogroup_default",
//                 "streamed": false, "newAudio": true, "compressed": false,
//                 "unCompressOnLoad": false, "origName": "jump.wav", "effects": 0,
//                 "volume": 1, "pan": 0, "length": 0.25 } ]
//
// "file" is the waveform, relative to the description (not read for a streamed sound, which the
// game plays from "<name>.ogg" beside it). "group" names an audio group or gives its index
// (default 0). Without "audiogroups", sounds get the one group "audiogroup_default".
#pragma once

#include <rapidjson/document.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SpriteWriter.h"
#include "wad/AudioWriters.h"

namespace wadtool {

std::vector<std::string> ReadAudioGroups(const rapidjson::Value& list, const FaultReporter& fault);

// Reads "sounds"; a waveform file that is missing is reported through fileFault.
std::vector<tw::SoundDescription> ReadSounds(const rapidjson::Value& list, const std::filesystem::path& base,
                                             const std::vector<std::string>& groups, const FaultReporter& fault,
                                             const FileFaultReporter& fileFault);

}  // namespace wadtool
