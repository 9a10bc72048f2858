/*
 * Checks what the program learns from its surroundings: the language and region, a machine
 * identifier, and where message boxes go. The pure parts are driven by tables, while the rest
 * change real process state such as environment variables, temporary files and standard output.
 * That state is shared with other tests in the binary, so each test clears or resets what it
 * touched. Returned machine identifiers are freed by the caller.
 */
#include "base/SystemQueries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"

namespace tw {
namespace {

TEST(SystemQueries, LocaleTable) {
    struct Case {
        const char* locale;
        const char* language;
        const char* region;
    };
    const Case cases[] = {
        {"de_AT.UTF-8", "de", "AT"}, {"pt_BR", "pt", "BR"}, {"sr_RS@latin", "sr", "RS"}, {"en", "en", ""},
        {"fr.UTF-8", "fr", ""},      {"C", "", ""},         {"C.UTF-8", "", ""},         {"POSIX", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Stale content proves that both outputs are overwritten, including when the result is
        // empty.
        std::string language = "stale";
        std::string region = "stale";
        SplitLocaleName(c.locale, language, region);
        EXPECT_EQ(language, c.language) << c.locale;
        EXPECT_EQ(region, c.region) << c.locale;
    }
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG. Variables are set from weakest to strongest,
// so each new one must take over at once; a result cached from an earlier call would fail.
TEST(SystemQueries, LocaleVariablesInOrder) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_STREQ(GetLocaleLanguage(), "");
    EXPECT_STREQ(GetLocaleRegion(), "");

    setenv("LANG", "pt_BR.UTF-8", 1);
    EXPECT_STREQ(GetLocaleLanguage(), "pt");
    setenv("LC_MESSAGES", "sr_RS@latin", 1);
    EXPECT_STREQ(GetLocaleRegion(), "RS");
    setenv("LC_ALL", "de_AT.UTF-8", 1);
    EXPECT_STREQ(GetLocaleLanguage(), "de");
    EXPECT_STREQ(GetLocaleRegion(), "AT");
    setenv("LC_ALL", "", 1);  // empty counts as unset
    EXPECT_STREQ(GetLocaleLanguage(), "sr");

    setenv("LC_ALL", "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1);
    // Fifteen letters and the terminator fill the 16 bytes.
    EXPECT_EQ(std::string(GetLocaleLanguage()), "abcdefghijklmno");  // cut to the 16-byte buffer
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}

TEST(SystemQueries, MachineIdFromTheFirstReadableFile) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/korvel-machine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // The temporary stream creates the file and closes it at the end of the statement, leaving it
    // empty.
    std::ofstream(folder + "/empty");
    std::ofstream(folder + "/id") << "0123456789abcdef0123456789abcdef\n";
    struct Case {
        std::vector<std::string> files;
        const char* id;
    };
    const Case cases[] = {
        {{folder + "/missing", folder + "/id"}, "0123456789abcdef0123456789abcdef"},
        {{folder + "/empty", folder + "/id"}, "0123456789abcdef0123456789abcdef"},
        {{folder + "/missing", folder + "/empty"}, "NOT SUPPORTED"},
        {{folder}, "NOT SUPPORTED"},  // a folder is no file
        {{}, "NOT SUPPORTED"},
    };
    for (const Case& c : cases) {
        char* id = GetMachineIdFrom(c.files);
        EXPECT_STREQ(id, c.id);
        TW_FREE(id);
    }
    // The real value differs between machines, so only its being non-empty is checked.
    char* id = GetMachineId();
    EXPECT_GT(std::char_traits<char>::length(id), 0u);
    TW_FREE(id);
    std::filesystem::remove_all(folder);
}

// The hook is a plain function that carries no data of its own, so the boxes are recorded in a
// global as caption and text in turn.
std::vector<std::string> gShown;

void RecordBox(const char* caption, const char* text) {
    gShown.push_back(caption);
    gShown.push_back(text);
}

TEST(SystemQueries, MessageBoxGoesToTheWindowHookOrStandardOutput) {
    testing::internal::CaptureStdout();
    ShowMessageBox("Saved \xE2\x9C\x93");
    ShowMessageBox(nullptr);
    // Null text still prints its newline. Reading the captured output also ends the capture.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Saved \xE2\x9C\x93\n\n");

    gShown.clear();
    SetMessageBoxHook(RecordBox);
    LoadSave::GameDisplayName = "Made with Tarnwick: Kestro";
    ShowMessageBox("one");
    // The caption is picked up when a box is shown, so a changed name applies to the next box
    // without setting the hook again.
    LoadSave::GameDisplayName = "J\xC3\xA4germeister's Quest";
    ShowMessageBox("two");
    // The hook is global and would otherwise keep receiving boxes from later tests.
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(gShown, (std::vector<std::string>{"Made with Tarnwick: Kestro", "one", "J\xC3\xA4germeister's Quest", "two"}));
    LoadSave::GameDisplayName = "Made with Tarnwick: Kestro";
}

}  // namespace
}  // namespace tw
