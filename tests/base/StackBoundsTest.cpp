/*
 * Checks the arithmetic that turns a stack top and a size limit into bounds, then checks live
 * threads against it. The live tests take the address of a local variable and ask whether it lies
 * inside the reported range. On the main thread the result is also compared with what pthread
 * reports. A low address of zero stands for unknown bounds throughout.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "base/StackBounds.h"

using namespace tw;

namespace {

bool Contains(const StackBounds& stack, const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    // Unknown bounds contain nothing. Both ends are exclusive, so the lowest byte itself does not
    // count as inside.
    return stack.low != 0 && at > stack.low && at < stack.low + stack.size;
}

StackBounds FromThreadLibrary() {
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstack(&attr, &low, &size);
    // The attribute object is filled by the library and has to be destroyed here; the address and
    // size are already copied out.
    pthread_attr_destroy(&attr);
    return {reinterpret_cast<uintptr_t>(low), size};
}

}  // namespace

TEST(StackBounds, MainStackFromTopAndLimit) {
    constexpr uintptr_t kTop = 0x7ffff0001000;
    struct Case {
        const char* what;
        uintptr_t top;
        uint64_t limit;
        StackBounds expected;
    };
    // With 4096-byte pages, a limit of 8 MiB + 100 rounds down to 8 MiB, and 100 alone rounds down
    // to no pages.
    const Case cases[] = {
        {"a whole number of pages", kTop, 8 << 20, {kTop - (8 << 20), 8 << 20}},
        {"a part page is not counted", kTop, (8 << 20) + 100, {kTop - (8 << 20), 8 << 20}},
        {"no limit", kTop, RLIM_INFINITY, {0, 0}},
        {"less than a page", kTop, 100, {0, 0}},
        {"a limit past the address space", 0x100000, 0x200000, {0, 0}},
        {"no top", 0, 8 << 20, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StackBounds got = MainStackFrom(c.top, c.limit, 4096);
        EXPECT_EQ(got.low, c.expected.low);
        EXPECT_EQ(got.size, c.expected.size);
    }
}

// The main thread's bounds are worked out without the thread library: its lowest address must be
// the one the library reads from the process's mappings, or the depth checks stop too early or
// too late.
TEST(StackBounds, MainThreadAgreesWithTheThreadLibrary) {
    // On Linux the main thread's id equals the process id.
    if (gettid() != getpid()) GTEST_SKIP() << "not on the main thread";
    const StackBounds ours = CurrentThreadStack();
    const StackBounds library = FromThreadLibrary();
    const char here = 0;
    EXPECT_TRUE(Contains(ours, &here));
    EXPECT_EQ(ours.low, library.low);
}

TEST(StackBounds, OtherThreadsHoldTheirOwnLocals) {
    StackBounds seen{0, 0};
    bool held = false;
    std::thread([&] {
        const char here = 0;
        seen = CurrentThreadStack();
        held = Contains(seen, &here);
    }).join();
    // The join comes first, so both captured variables are fully written before they are read.
    EXPECT_TRUE(held);
    const char mine = 0;
    EXPECT_FALSE(Contains(seen, &mine));
}
