/*
 * Moves the game's window and pacing options between the game file and the running program. The
 * reader checks the record, fills the one shared FrameworkOptions and pushes colours, display
 * name, sleep margin and speed to the systems that use them. The writer produces the same words
 * from a project description. Neither side stores field names, so word order and flag order must
 * change in both together.
 */
#include "framework/FrameworkOptions.h"

#include "base/LoadSave.h"
#include "core/FrameTimer.h"
#include "render/DrawColour.h"
#include "twvm/Converters.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// The position in this list is the bit number in word 0 and must match flagFields in
// ReadFrameworkOptions.
constexpr const char* kFlagKeys[8] = {"interpolatePixels", "useNewAudio", "showCursor", "screenKey",
                                      "fullScreen",        "borderless",  "sizeable",   "stayOnTop"};
constexpr const char* kVersionKeys[4] = {"versionMajor", "versionMinor", "versionBuild", "versionRevision"};

// Joins four bytes, lowest first, so the result depends on neither the host's byte order nor the
// data's alignment. Bytes 2C 01 00 00 give 0x2C + 0x100 = 300.
uint32_t Word(const uint8_t* data, int index) {
    const uint8_t* at = data + index * 4;
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

int32_t IntWord(const uint8_t* data, int index) { return static_cast<int32_t>(Word(data, index)); }

}  // namespace

FrameworkOptions& GetFrameworkOptions() {
    static FrameworkOptions options;
    return options;
}

bool ReadFrameworkOptions(const uint8_t* data, LoadedWad* wad, void*, void*) {
    const int64_t at = WadOffsetOf(wad, data);
    // Both checks come before the first assignment, so a refused record leaves the current options
    // as they were.
    if (!WadRangeOk(wad, at, kFrameworkOptionsSize)) return false;
    const char* displayName = nullptr;
    // Byte 16 is word 4, the reference to the display name, which the word reads below skip.
    if (!WadStringAt(wad, at + 16, &displayName)) return false;

    FrameworkOptions& options = GetFrameworkOptions();
    const uint32_t flags = Word(data, 0) & 0xFF;
    bool* const flagFields[8] = {&options.interpolatePixels, &options.useNewAudio, &options.showCursor,
                                 &options.screenKey,         &options.fullScreen,  &options.borderless,
                                 &options.sizeable,          &options.stayOnTop};
    // Flags of 0x14 have bits 2 and 4 set: showCursor and fullScreen become true and the other six
    // false.
    for (int bit = 0; bit < 8; ++bit) *flagFields[bit] = (flags >> bit & 1) != 0;
    options.drawColour = IntWord(data, 1);
    options.keepAspect = Word(data, 2) != 0;
    options.windowColour = IntWord(data, 3);
    // The drawers read the draw colour word whole; every frame is cleared to the window colour.
    SetDrawColourWord(static_cast<uint32_t>(options.drawColour));
    SetBackgroundColour(static_cast<uint32_t>(options.windowColour), 1.0);
    LoadSave::GameDisplayName = displayName ? displayName : "";
    options.versionMajor = IntWord(data, 5);
    options.versionMinor = IntWord(data, 6);
    options.versionBuild = IntWord(data, 7);
    options.versionRevision = IntWord(data, 8);
    SetSleepMargin(IntWord(data, 9));
    options.gameSpeed = Word(data, 10);
    // Tools that read game files run no frames.
    if (GetFrameTimer()) FrameTimer_SetSpeed(static_cast<double>(options.gameSpeed));
    return true;
}

bool WriteFrameworkOptions(VXObjectBase* description, WAD* writer) {
    uint32_t flags = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (ArgToInt32(description->GetPropertyByName(kFlagKeys[bit])) != 0) flags |= 1u << bit;
    }
    // Every key is converted before the first write, so a conversion error leaves no partial
    // record in the writer.
    const int32_t drawColour = ArgToInt32(description->GetPropertyByName("drawColour"));
    const int32_t scale = ArgToInt32(description->GetPropertyByName("scale"));
    const int32_t windowColour = ArgToInt32(description->GetPropertyByName("windowColour"));
    const std::string displayName = ArgToString(description->GetPropertyByName("displayName"))->Text();
    int32_t version[4];
    for (int i = 0; i < 4; ++i) {
        // Text that is no number writes 0.
        ParseInt32(ArgToString(description->GetPropertyByName(kVersionKeys[i]))->Text(), &version[i]);
    }
    const int32_t sleepMargin = ArgToInt32(description->GetPropertyByName("sleepMargin"));
    const int32_t gameSpeed = ArgToInt32(description->GetPropertyByName("gameSpeed"));

    // The write order fixes the word numbers: 0 to 3 here, 4 the name, 5 to 8 the version, 9 the
    // sleep margin and 10 the speed.
    writer->WriteUInt32(flags);
    writer->WriteUInt32(static_cast<uint32_t>(drawColour));
    writer->WriteUInt32(static_cast<uint32_t>(scale));
    writer->WriteUInt32(static_cast<uint32_t>(windowColour));
    writer->WriteStringRef(displayName);
    for (int32_t v : version) writer->WriteUInt32(static_cast<uint32_t>(v));
    writer->WriteUInt32(static_cast<uint32_t>(sleepMargin));
    writer->WriteUInt32(static_cast<uint32_t>(gameSpeed));
    return true;
}

}  // namespace tw
