// The main of a test executable that holds the tests of several test binaries (korvel_test puts
// the binaries over the registered modules into one executable, so the engine is linked once).
// --korvel_sources=<file> runs only the tests defined in the source files that <file> lists, one
// path under the source tree a line: each CTest test of a former binary runs just its own tests,
// in a process of its own, as before, with only the environments of those files set up
// (FileEnvironment.h). A --gtest_filter given as well narrows that set further.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FileEnvironment.h"

namespace {

// GoogleTest's pattern rule: '*' any text, '?' one character.
bool GroupMainMatches(const char* pattern, const char* end, const char* name) {
    if (pattern == end) return *name == '\0';
    if (*pattern == '*') return GroupMainMatches(pattern + 1, end, name) || (*name && GroupMainMatches(pattern, end, name + 1));
    if (*name == '\0') return false;
    return (*pattern == '?' || *pattern == *name) && GroupMainMatches(pattern + 1, end, name + 1);
}

bool GroupMainMatchesAny(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t stop = patterns.find(':', start);
        if (stop == std::string::npos) stop = patterns.size();
        if (stop > start && GroupMainMatches(patterns.data() + start, patterns.data() + stop, name.c_str())) return true;
        start = stop + 1;
    }
    return false;
}

// Whether a hand-given --gtest_filter ("positive-negative") lets `name` run.
bool GroupMainFilterPasses(const std::string& filter, const std::string& name) {
    const size_t dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
    return (positive.empty() || GroupMainMatchesAny(positive, name)) && !GroupMainMatchesAny(negative, name);
}

}  // namespace

int main(int argc, char** argv) {
    // GoogleTest keeps the flags it does not know, and a death test starts the program again with
    // the arguments it was given: the fresh process selects the same files.
    testing::InitGoogleTest(&argc, argv);
    std::string sourcesFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--korvel_sources=", 17) == 0) sourcesFile = argv[i] + 17;
    }
    if (sourcesFile.empty()) return RUN_ALL_TESTS();

    std::ifstream in(sourcesFile);
    if (!in) {
        fprintf(stderr, "Could not read the list of test sources '%s'\n", sourcesFile.c_str());
        return 1;
    }
    std::vector<std::string> sources;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) sources.push_back(line);
    }
    const std::string given = GTEST_FLAG_GET(filter);
    std::string filter;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& test = *suite.GetTestInfo(j);
            bool ours = false;
            for (const std::string& source : sources) ours = ours || twtest::IsSourceFile(test.file(), source);
            const std::string name = std::string(suite.name()) + "." + test.name();
            if (ours && GroupMainFilterPasses(given, name)) filter += (filter.empty() ? "" : ":") + name;
        }
    }
    // A list that names no test (a file moved, or named as the compiler does not name it) must not
    // pass as an empty run.
    if (filter.empty() && given == "*") {
        fprintf(stderr, "No test is defined in the files of '%s'\n", sourcesFile.c_str());
        return 1;
    }
    GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
    twtest::SelectEnvironmentFiles(sources);
    return RUN_ALL_TESTS();
}
