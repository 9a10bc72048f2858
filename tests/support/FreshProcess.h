// Checks of what a process is like before anything else has run in it (libraries not yet loaded,
// a decision made once at the first call) cannot run after other tests of the same process. They
// run in a fresh start of the test program instead: the death test's "threadsafe" style starts it
// anew with only the calling test selected, its suite's set-up included.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "QuickExit.h"

namespace tw::test {

// Says on the standard error, which the parent shows, what failed in the fresh process.
inline bool Require(bool condition, const char* what) {
    if (!condition) std::fprintf(stderr, "failed: %s\n", what);
    return condition;
}

// Runs `check` (returning true when it holds) in a fresh process. The process ends in the middle
// of its test, with what the test set up still held: it exits without the leak check.
template <typename Check>
void InFreshProcess(Check check) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QuickExitInChild();
            std::exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace tw::test
