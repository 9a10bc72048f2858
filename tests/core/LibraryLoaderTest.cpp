/*
 * Runs the POSIX library loader against the real dynamic linker: one library that exists, several
 * paths that do not load, a missing symbol and null handles. Failures come back as null or false,
 * and their texts gather in the loader's error list, which the tests read through Errors and empty
 * through ClearErrors or LogErrors. Each fixture test has its own loader and its own temporary
 * folder, so no error or file carries over. The last test looks at the shared loader and its file
 * name patterns instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/Log.h"
#include "core/LibraryLoader.h"
#include "LogCapture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

using test::LogCapture;

// Searching backwards from position 0 can match only at the very start, so a prefix found later in
// the text does not count.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class LibraryLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvel-loader-XXXXXX";
        // mkdtemp writes the name it chose over the X characters, so the pattern has to be a
        // writable array and is read only after the call succeeds.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload reports a failed removal through its argument rather than by
        // throwing out of TearDown.
        fs::remove_all(folder_, error);
    }

    PosixLibraryLoader loader_;
    fs::path folder_;
};

TEST_F(LibraryLoaderTest, TheTestLibraryLoadsAndItsFunctionAnswers) {
    LibraryHandle library = loader_.Load(KORVEL_TEST_LIBRARY);
    ASSERT_NE(library, nullptr) << (loader_.Errors().empty() ? "" : loader_.Errors()[0]);
    // The cast must match the exported function's real signature, int with no arguments. The
    // library declares it extern "C", which is why the plain, unmangled name finds it.
    auto answer = reinterpret_cast<int (*)()>(loader_.FindFunction(library, "korvel_test_library_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 4242);
    EXPECT_TRUE(loader_.Unload(library));
    EXPECT_TRUE(loader_.Errors().empty());
}

TEST_F(LibraryLoaderTest, PathsThatAreNoLibraryFailWithTheLoadText) {
    const fs::path text = folder_ / "notes.so";
    std::ofstream(text) << "not a library\n";
    // Three different ways to fail: a path with no file, a directory, and a readable file that is
    // no shared object.
    const std::string paths[] = {(folder_ / "missing.so").string(), folder_.string(), text.string()};
    for (const std::string& path : paths) {
        // Errors accumulate over calls, so without this the count of exactly one would fail from
        // the second path on.
        loader_.ClearErrors();
        EXPECT_EQ(loader_.Load(path), nullptr) << path;
        ASSERT_EQ(loader_.Errors().size(), 1u) << path;
        const std::string& error = loader_.Errors()[0];
        const std::string prefix = "Failed to load library: " + path + " - Error: ";
        EXPECT_TRUE(StartsWith(error, prefix)) << error;
        // The system's own text follows, and names the file.
        EXPECT_NE(error.find(path, prefix.size()), std::string::npos) << error;
    }
}

TEST_F(LibraryLoaderTest, AMissingFunctionGivesTheFindText) {
    LibraryHandle library = loader_.Load(KORVEL_TEST_LIBRARY);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(loader_.FindFunction(library, "korvel_no_such_function"), nullptr);
    ASSERT_EQ(loader_.Errors().size(), 1u);
    const std::string& error = loader_.Errors()[0];
    EXPECT_TRUE(StartsWith(error, "Failed to find function: korvel_no_such_function - Error: ")) << error;
    // This is the dynamic linker's own wording, so the check shows that its message was passed on
    // and not replaced by the fallback text.
    EXPECT_NE(error.find("undefined symbol"), std::string::npos) << error;
    loader_.Unload(library);
}

TEST_F(LibraryLoaderTest, FailuresWithoutASystemMessageSaySoAndANullHandleIsNoSearch) {
    // A null handle would make the system search every loaded library: it is refused instead.
    EXPECT_EQ(loader_.FindFunction(nullptr, "malloc"), nullptr);
    EXPECT_FALSE(loader_.Unload(nullptr));
    // Two refusals give two entries in call order. Only the search names what it looked for; the
    // unload text is fixed.
    EXPECT_EQ(loader_.Errors(), (std::vector<std::string>{
                                    "Failed to find function: malloc - Error: No error message has been recorded",
                                    "Failed to unload library",
                                }));
}

TEST_F(LibraryLoaderTest, TwoFailuresAreLoggedAtLevelTwoInOrderAndTheListEmpties) {
    loader_.Load((folder_ / "first.so").string());
    loader_.Load((folder_ / "second.so").string());
    ASSERT_EQ(loader_.Errors().size(), 2u);
    const std::string expected = loader_.Errors()[0] + "\n" + loader_.Errors()[1] + "\n";
    {
        // The inner block ends this capture before the next one, at another level, is set up.
        LogCapture log(log::kError);
        loader_.LogErrors();
        EXPECT_EQ(log.Text(), expected);
    }
    EXPECT_TRUE(loader_.Errors().empty());

    // Below level 2 nothing shows, yet the list still empties.
    loader_.Load((folder_ / "third.so").string());
    {
        LogCapture log(log::kFatal);
        loader_.LogErrors();
        EXPECT_EQ(log.Text(), "");
    }
    EXPECT_TRUE(loader_.Errors().empty());
}

TEST(LibraryLoader, NameCandidatesAreTheSameSevenPatternsEveryCall) {
    ILibraryLoader& loader = GetLibraryLoader();
    EXPECT_EQ(&loader, &GetLibraryLoader());
    const std::vector<std::string> expected = {"lib{0}.so",     "{0}_x64.so",   "lib{0}_x64.so",  "{0}_arm.so",
                                               "lib{0}_arm.so", "{0}_arm64.so", "lib{0}_arm64.so"};
    const std::vector<std::string>& first = loader.NameCandidates();
    EXPECT_EQ(first, expected);
    // The address is compared as well as the contents: a repeated call hands out the same vector,
    // so a reference kept from an earlier call still matches.
    EXPECT_EQ(&loader.NameCandidates(), &first);
    EXPECT_EQ(loader.NameCandidates(), expected);
}

}  // namespace
}  // namespace tw
