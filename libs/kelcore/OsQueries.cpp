#include "kelcore/OsQueries.h"

#include <cstring>
#include <fstream>
#include <string>

#include "base/MemoryManager.h"
#include "base/SystemQueries.h"
#include "twvm/Converters.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// The names come through a buffer of ten UTF-16 units on other platforms: nine characters and the
// terminator.
constexpr size_t kMaxLocaleCharacters = 9;

// Owned by the module; replaced when another game file gives one.
char* gCoreConfig = nullptr;

std::string FirstCharacters(const std::string& text, size_t count) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == count) return text.substr(0, i);
    }
    return text;
}

// The locale's language and region, with "en" and "US" standing for the C locale or none.
void LocaleNames(std::string& language, std::string& region) {
    language = GetLocaleLanguage();
    region = GetLocaleRegion();
    if (language.empty()) {
        language = "en";
        region = "US";
    }
}

}  // namespace

std::string OsLanguage() {
    std::string language, region;
    LocaleNames(language, region);
    return FirstCharacters(language, kMaxLocaleCharacters);
}

std::string OsRegion() {
    std::string language, region;
    LocaleNames(language, region);
    return FirstCharacters(region, kMaxLocaleCharacters);
}

const char* CoreConfig() { return gCoreConfig; }

void SetCoreConfig(const char* text) {
    char* copy = nullptr;
    if (text) {
        const size_t size = std::strlen(text) + 1;
        copy = static_cast<char*>(TW_ALLOC(size, false));
        std::memcpy(copy, text, size);
    }
    if (gCoreConfig) TW_FREE(gCoreConfig);
    gCoreConfig = copy;
}

bool ReadCoreComponent(const uint8_t* data, LoadedWad* wad, void*, void*) {
    const char* text = nullptr;
    if (!WadStringAt(wad, WadOffsetOf(wad, data), &text)) return false;
    SetCoreConfig(text);
    return true;
}

bool WriteCoreComponent(VXObjectBase* description, WAD* writer) {
    const VXString* config = ArgToString(description->GetPropertyByName("config"));
    writer->WriteStringRef(config->View());
    return true;
}

int32_t FrequencyScalingState(const char* governorPath) {
    std::ifstream in(governorPath);
    std::string governor;
    if (!in || !std::getline(in, governor)) return 2;
    return governor == "performance" ? 0 : 1;
}

int32_t ProcessorFrequencyScalingState() {
    return FrequencyScalingState("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
}

}  // namespace tw
