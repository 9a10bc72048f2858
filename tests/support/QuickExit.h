// For death tests: the forked child ends as soon as the code under test calls exit(), with its exit
// status, without the sanitizers' leak check over the whole parent heap it inherited (seconds per
// child, and meaningless for a process that ends by design in the middle of a test).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tw::test {

inline void QuickExitInChild() {
    // on_exit handlers run before the leak checker's atexit handler, registered at start-up.
    on_exit(
        [](int status, void*) {
            std::fflush(nullptr);
            _exit(status);
        },
        nullptr);
}

}  // namespace tw::test
