// Test environments that belong to the test files of one binary. Several test binaries share one
// executable (korvel_test, GroupMain.cpp), and a run there sets up only the environments of the files
// whose tests it runs: one added with ::testing::AddGlobalTestEnvironment would load its game or open
// its device in the process of every other binary of the executable as well.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twtest {

// Sets `environment` up before the tests when a run selects `file` (pass __FILE__), and tears it down
// after them. A null `file` is an environment of every run; those are set up first, in the order they
// were added, then the files' own. Returns `environment`.
::testing::Environment* AddFileEnvironment(const char* file, ::testing::Environment* environment);

// Narrows the set-up to the environments added from `sources` (paths under the source tree) and the
// environments of every run. Without a call every environment is set up.
void SelectEnvironmentFiles(const std::vector<std::string>& sources);

// True when `file` (as the compiler named it: absolute, or relative to the build folder) is the
// source-tree path `source`.
bool IsSourceFile(const std::string& file, const std::string& source);

}  // namespace twtest
