// What the OS query built-ins answer on Linux: the platform, the user's language and region, the
// game's configuration text (the "TW.Core" component of the game file), and whether the processor's
// frequency may change under the benchmark suite.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

struct LoadedWad;
class VXObjectBase;
class WAD;

// `os_type`: os_linux.
constexpr int32_t kOsTypeLinux = 6;

// The ISO 639 language and ISO 3166 region of the user's locale (LC_ALL, LC_MESSAGES, then LANG):
// "de_AT.UTF-8" gives "de" and "AT". "C", "POSIX" or no locale at all give "en" and "US"; a locale
// without a region gives an empty region. Each is cut to 9 characters.
std::string OsLanguage();
std::string OsRegion();

// The configuration text of the loaded game, or null while no game file has given one.
const char* CoreConfig();
// Replaces it (null clears it); the text is copied.
void SetCoreConfig(const char* text);

// The "TW.Core" options component: one string reference to the configuration text, 0 for none.
// The reader refuses a record or a text that does not lie inside the file.
bool ReadCoreComponent(const uint8_t* data, LoadedWad* wad, void* host, void* extra);
// Writes the record from the description's "config", converted to a string (the converter's
// errors propagate).
bool WriteCoreComponent(VXObjectBase* description, WAD* writer);

// Whether the processor's frequency may change under a benchmark, read from a cpufreq
// "scaling_governor" file: 0 for "performance", 1 for any other governor, 2 when the file cannot
// be read.
int32_t FrequencyScalingState(const char* governorPath);
// The same for cpu0.
int32_t ProcessorFrequencyScalingState();

}  // namespace tw
