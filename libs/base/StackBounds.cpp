#include "base/StackBounds.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace tw {

StackBounds MainStackFrom(uintptr_t top, uint64_t limit, size_t pageSize) {
    if (top == 0 || limit == RLIM_INFINITY) return {0, 0};
    // The stack may grow to the limit below its mapping's end, counted in whole pages.
    const uint64_t size = limit & ~static_cast<uint64_t>(pageSize - 1);
    if (size == 0 || size >= top) return {0, 0};
    return {top - size, static_cast<size_t>(size)};
}

namespace {

// The end of the main thread's stack mapping. The kernel puts the program's file name at the very
// top of the new stack, just below one null pointer, so the name's end tells the mapping's end.
uintptr_t MainStackTop() {
    const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!name) return 0;
    return reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
}

StackBounds AskThreadLibrary() {
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return {0, 0};
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return {reinterpret_cast<uintptr_t>(low), size};
}

}  // namespace

StackBounds CurrentThreadStack() {
    if (gettid() == getpid()) {
        rlimit limit{};
        if (getrlimit(RLIMIT_STACK, &limit) == 0) {
            const StackBounds main =
                MainStackFrom(MainStackTop(), limit.rlim_cur, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
            // Only trusted when the name lies on this very stack, near its top.
            const char here = 0;
            const auto at = reinterpret_cast<uintptr_t>(&here);
            if (main.low != 0 && at > main.low && at < main.low + main.size) return main;
        }
    }
    return AskThreadLibrary();
}

}  // namespace tw
