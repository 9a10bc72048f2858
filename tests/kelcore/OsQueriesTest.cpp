// The OS query built-ins, the global object's "global" and "infinity", and the "TW.Core" component
// that carries the game's configuration text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "data/DsMap.h"
#include "kelcore/OsQueries.h"
#include "twvm/Atoms.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "wad/ComponentRegistry.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

using namespace tw;
using namespace tw::test;

namespace {

// A global as a script reads it: accessors through their getters.
twval Global(const char* name) { return CurrentThread().globalObject->OpGetByName(name); }

// The locale variables as a test sets them, put back afterwards.
class LocaleEnvironment {
public:
    // An unset variable is kept as nullopt, apart from one set to the empty text, so that the
    // destructor can restore either state.
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Passes null for a variable that was unset, which makes Set remove it again.
    ~LocaleEnvironment() {
        for (size_t i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // A copy would restore the variables a second time, possibly over values set since.
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

    // Null removes the variable. The last argument of setenv makes it replace a value that is
    // already there.
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    // The constructor saves in this order and the destructor restores by the same index, so
    // saved_[i] belongs to kNames[i].
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(OsQueries, FixedAnswersOfThisPlatform) {
    struct Case {
        const char* name;
        twval value;
    };
    const Case cases[] = {
        {"os_type", BoxInt32(6)},     {"os_device", BoxInt32(-1)}, {"os_browser", BoxInt32(-1)},
        {"os_version", BoxDouble(-1)}, {"webgl_enabled", kTrue},     {"debug_mode", kFalse},
    };
    for (const Case& c : cases) EXPECT_EQ(Global(c.name), c.value) << c.name;
    // The answers are the platform's constants.
    EXPECT_EQ(ArgToInt64(Global("os_type")), ArgToInt64(Global("os_linux")));
    // Both sides go through ArgToInt64, so the numbers must agree however each constant is boxed.
    EXPECT_EQ(ArgToInt64(Global("os_browser")), ArgToInt64(Global("browser_not_a_browser")));
    EXPECT_EQ(ArgToInt64(Global("os_device")), ArgToInt64(Global("device_ios_unknown")));

    // The optional argument does not alter the answer.
    EXPECT_EQ(CallGlobal("os_is_network_connected", {}), kFalse);
    EXPECT_EQ(CallGlobal("os_is_network_connected", {kTrue}), kFalse);
    EXPECT_EQ(CallGlobal("os_is_paused", {}), kFalse);
    EXPECT_EQ(CallGlobal("os_check_permission", {Str("android.permission.CAMERA")}), BoxInt32(0));
    EXPECT_EQ(CallGlobal("os_request_permission", {}), kUndefined);
    EXPECT_EQ(CallGlobal("os_request_permission", {Str("a"), BoxInt32(3)}), kUndefined);
    EXPECT_EQ(CallGlobal("os_lock_orientation", {kTrue}), kUndefined);
    EXPECT_EQ(CallGlobal("os_set_orientation_lock", {kTrue, kFalse}), kUndefined);
    EXPECT_EQ(CallGlobal("os_powersave_enable", {kFalse}), kUndefined);
}

// The message follows the count: "1 argument" but "2 arguments". The function's "length" is the
// number of required arguments, so os_request_permission has 0 although it also takes more.
TEST(OsQueries, RequiredArgumentCounts) {
    RecordErrors errors;
    EXPECT_EQ(Raised("os_check_permission", {}), "at least 1 argument required in call to 'os_check_permission', got 0");
    EXPECT_EQ(Raised("os_set_orientation_lock", {kTrue}),
              "at least 2 arguments required in call to 'os_set_orientation_lock', got 1");
    const std::vector<std::pair<const char*, int32_t>> lengths = {
        {"os_request_permission", 0}, {"os_check_permission", 1}, {"os_get_config", 0},
        {"os_get_info", 0},           {"os_is_network_connected", 0}, {"os_lock_orientation", 1},
        {"os_powersave_enable", 1},   {"os_set_orientation_lock", 2},
    };
    for (auto [name, length] : lengths) {
        CScriptRef* f = ValueToFunction(Global(name));
        // Stops the test here, since the next line reads through the pointer.
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(length)) << name;
    }
}

// The compatibility-core module defines its names in this order.
TEST(OsQueries, NamesAreDefinedInOrder) {
    // Other globals may lie between these names, as only the relative order is compared. A name
    // that is missing or listed twice fails too, because the whole lists must match.
    const std::vector<std::string> wanted = {
        "os_type",          "os_device",          "os_browser",          "os_version",
        "webgl_enabled",    "debug_mode",         "show_debug_message",  "time_source_stop",
        "os_request_permission", "os_check_permission", "os_get_config", "os_get_info",
        "os_get_language",  "os_get_region",      "os_is_network_connected", "os_is_paused",
        "os_lock_orientation", "os_powersave_enable", "os_set_orientation_lock", "global",
        "infinity"};
    std::vector<std::string> seen;
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) {
        const std::string name = AtomName(atom);
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) seen.push_back(name);
    }
    EXPECT_EQ(seen, wanted);
}

// Two calls must give two maps, so that a script filling one does not change what a later call
// returns. The test destroys both itself once it has looked at them.
TEST(OsQueries, EveryInfoCallGivesANewEmptyMap) {
    const twval first = CallGlobal("os_get_info", {});
    const twval second = CallGlobal("os_get_info", {});
    CDS_Map* a = ValueAs<CDS_Map>(first);
    CDS_Map* b = ValueAs<CDS_Map>(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Size(), 0);
    EXPECT_EQ(b->Size(), 0);
    a->Destroy();
    b->Destroy();
}

TEST(OsQueries, GlobalAndInfinity) {
    EXPECT_EQ(Global("global"), BoxObject(CurrentThread().globalObject));
    const twval infinity = Global("infinity");
    ASSERT_TRUE(ValueIsDouble(infinity));
    // Only positive infinity is greater than the largest finite double; NaN and negative infinity
    // would fail.
    EXPECT_GT(ArgToReal(infinity), std::numeric_limits<double>::max());
}

TEST(OsQueries, LanguageAndRegionFromTheLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        const char* region;
    };
    // The language is the text before "_", and the region runs from there to a "." or "@":
    // "pt_BR@euro" gives "pt" and "BR". Each is cut to nine characters, so "abcdefghijkl" becomes
    // "abcdefghi". The last case shows that characters are counted, not bytes: five "é" take ten
    // bytes and all stay.
    const Case cases[] = {
        {nullptr, nullptr, "de_AT.UTF-8", "de", "AT"},
        {nullptr, "fr_CA", "de_AT.UTF-8", "fr", "CA"},       // LC_MESSAGES before LANG
        {"pt_BR@euro", "fr_CA", "de_AT", "pt", "BR"},        // LC_ALL before both
        {nullptr, nullptr, nullptr, "en", "US"},             // no locale
        {"C", nullptr, "de_AT", "en", "US"},                 // the C locale stands for en_US
        {nullptr, nullptr, "C.UTF-8", "en", "US"},
        {nullptr, nullptr, "POSIX", "en", "US"},
        {nullptr, nullptr, "pt", "pt", ""},                  // no region given
        {nullptr, nullptr, "abcdefghijkl_MNOPQRSTUVW", "abcdefghi", "MNOPQRSTU"},  // nine characters each
        {nullptr, nullptr, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9_X", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "X"},
    };
    // Declared before the loop, so the variables are put back when the test ends, however it ends.
    LocaleEnvironment environment;
    for (const Case& c : cases) {
        // All three are set for each case, null ones included, so nothing is left from the case
        // before or from the user's own locale.
        LocaleEnvironment::Set("LC_ALL", c.lcAll);
        LocaleEnvironment::Set("LC_MESSAGES", c.lcMessages);
        LocaleEnvironment::Set("LANG", c.lang);
        // Building a std::string from a null pointer is undefined, so an unset LANG gets a label
        // of its own.
        const std::string what = c.lang ? c.lang : "(none)";
        EXPECT_EQ(TextOf(CallGlobal("os_get_language", {})), c.language) << what;
        EXPECT_EQ(TextOf(CallGlobal("os_get_region", {})), c.region) << what;
    }
}

// The state is 0 for the performance governor, with or without the newline at its end, 1 for the
// other governors tried, and 2 when the file is empty or missing.
TEST(OsQueries, FrequencyScalingFromTheGovernor) {
    // The process id keeps test runs at the same time from writing each other's file.
    const std::string path = "/tmp/korvel_governor_" + std::to_string(getpid());
    struct Case {
        const char* contents;  // null: no file
        int32_t state;
    };
    const Case cases[] = {{"performance\n", 0}, {"performance", 0}, {"powersave\n", 1},
                          {"schedutil\n", 1},   {"", 2},            {nullptr, 2}};
    for (const Case& c : cases) {
        // The file of the case before must go, or the null case would read it instead of finding
        // none.
        std::remove(path.c_str());
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before it is read.
        if (c.contents) std::ofstream(path) << c.contents;
        EXPECT_EQ(FrequencyScalingState(path.c_str()), c.state) << (c.contents ? c.contents : "(no file)");
    }
    std::remove(path.c_str());
}

// ---- the "TW.Core" component ----

// A file image for the reader: FORM header, a chunk holding the record, the string pool.
struct CoreFile {
    // The pointers in wad lead into this buffer, so it must not grow or be reallocated after Open.
    // Moving the struct keeps the buffer, but a copy's pointers would still lead into the
    // original's.
    std::vector<uint8_t> bytes;
    LoadedWad wad;
    size_t record = 0;  // where the record's string reference lies

    // Call once, after bytes holds the whole file. The added zero is not part of the size: 64
    // bytes from the file give a vector of 65 and a size of 64.
    void Open() {
        bytes.push_back(0);  // the zero byte past the end that loaded files carry
        wad.size = static_cast<int32_t>(bytes.size() - 1);
        wad.data = bytes.data();
        wad.start = bytes.data();
        wad.end = bytes.data() + wad.size;
    }
    // Overwrites the record's four bytes in place, which lets a test damage a well-formed file
    // without rebuilding it.
    void SetReference(uint32_t reference) { std::memcpy(&bytes[record], &reference, 4); }
    bool Read() { return ReadCoreComponent(bytes.data() + record, &wad, nullptr, nullptr); }
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written by the component's own writer from a description object.
CoreFile WrittenCoreFile(twval config) {
    const std::string path = "/tmp/korvel_twcore_" + std::to_string(getpid()) + ".wad";
    VXObjectBase* description = NewEmptyObject();
    description->SetPropertyByName("config", config);
    CoreFile file;
    // Written right before the record, so that the record can be found in the finished file
    // without knowing how the writer lays out headers.
    constexpr uint32_t kMarker = 0xC0DEC0DE;
    {
        // The block ends the writer's life before the file is read back.
        WAD wad(path);
        wad.BeginChunk("TEST");
        wad.WriteUInt32(kMarker);
        EXPECT_TRUE(WriteCoreComponent(description, &wad));
        EXPECT_TRUE(wad.Finish());
    }
    file.bytes = ReadFileBytes(path);
    std::remove(path.c_str());
    // Steps by four bytes, so it relies on the marker lying at a multiple of four. A marker found
    // at 16 puts the record at 20.
    for (size_t at = 0; at + 8 <= file.bytes.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, &file.bytes[at], 4);
        if (word == kMarker) file.record = at + 4;
    }
    // A found record lies at 4 or later, so 0 means that the marker was not found.
    EXPECT_NE(file.record, 0u);
    file.Open();
    return file;
}

// Each test starts as a game file without the component.
class CoreComponent : public testing::Test {
protected:
    // The text outlives a test, so it is cleared on both sides: one test's text must not reach the
    // next, nor tests outside this fixture.
    void SetUp() override { SetCoreConfig(nullptr); }
    void TearDown() override { SetCoreConfig(nullptr); }
};

TEST_F(CoreComponent, WithoutAComponentTheConfigIsEmpty) {
    // The engine sees null where a script sees an empty string, so engine code has to check for
    // null.
    EXPECT_EQ(CoreConfig(), nullptr);
    EXPECT_EQ(TextOf(CallGlobal("os_get_config", {})), "");
}

TEST_F(CoreComponent, WrittenAndReadBack) {
    // The last two bytes are "ë" in UTF-8; they must come back unchanged, as must the line break.
    CoreFile file = WrittenCoreFile(Str("sku=deluxe\nname=Zo\xc3\xab"));
    ASSERT_TRUE(file.Read());
    EXPECT_EQ(TextOf(CallGlobal("os_get_config", {})), "sku=deluxe\nname=Zo\xc3\xab");
    // The string converter: a number becomes its text.
    CoreFile number = WrittenCoreFile(BoxInt32(7));
    ASSERT_TRUE(number.Read());
    EXPECT_STREQ(CoreConfig(), "7");
}

// Zero is a valid reference that means no text: the read succeeds and drops the earlier text,
// unlike a damaged reference, which fails and keeps it.
TEST_F(CoreComponent, ANullReferenceClearsAnEarlierText) {
    CoreFile file = WrittenCoreFile(Str("first"));
    ASSERT_TRUE(file.Read());
    ASSERT_STREQ(CoreConfig(), "first");
    file.SetReference(0);
    EXPECT_TRUE(file.Read());
    EXPECT_EQ(CoreConfig(), nullptr);
    EXPECT_EQ(TextOf(CallGlobal("os_get_config", {})), "");
}

// A reference outside the file, or to an entry whose text runs past it, is refused and leaves the
// text as it was.
TEST_F(CoreComponent, ADamagedReferenceIsRefused) {
    CoreFile file = WrittenCoreFile(Str("kept"));
    ASSERT_TRUE(file.Read());
    const uint32_t size = static_cast<uint32_t>(file.wad.size);
    // The first value points just past the data, the second leaves only two bytes, and the last
    // lies beyond the end. The two large ones catch arithmetic that wraps or turns negative: in 32
    // bits, 0xFFFFFFFF + 4 is 3, which would look like a position inside the file.
    for (uint32_t reference : {size, size - 2, 0xFFFFFFFFu, 0x80000000u, size + 4}) {
        file.SetReference(reference);
        EXPECT_FALSE(file.Read()) << reference;
        EXPECT_STREQ(CoreConfig(), "kept") << reference;
    }
    // A record cut off by the end of the file.
    CoreFile cut = WrittenCoreFile(Str("x"));
    // The record starts two bytes before the end, but its reference needs four.
    EXPECT_FALSE(ReadCoreComponent(cut.bytes.data() + cut.wad.size - 2, &cut.wad, nullptr, nullptr));
}

TEST_F(CoreComponent, RegisteredAtOptionsLevel) {
    EXPECT_EQ(FindComponentHandler("TW.Core"), &ReadCoreComponent);
    // Using at makes a missing writer fail the test by throwing, where the index operator would
    // add an empty entry.
    EXPECT_EQ(OptionsComponents().writers.at("TW.Core"), &WriteCoreComponent);
}

}  // namespace
