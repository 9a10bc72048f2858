// How much smaller the collector's stress and model tests run under ThreadSanitizer, whose
// instrumentation makes every memory access many times slower: the same checks over fewer frames
// and fewer megabytes, so that the sanitizer's job stays a few minutes on a busy two-core machine.
#pragma once

namespace tw::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kStressDivisor = 3;
#else
inline constexpr int kStressDivisor = 1;
#endif

}  // namespace tw::test
