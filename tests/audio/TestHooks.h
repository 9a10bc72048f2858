// The captured logger and the clock a test sets, shared by the audio tests' fixtures: each fixture
// installs them, clears the log and sets the time in its SetUp.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vxal_test {

struct LogLine {
    int level;
    std::string text;
};

inline std::vector<LogLine>& CapturedLog() {
    static std::vector<LogLine> lines;
    return lines;
}

inline void CaptureLog(int level, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CapturedLog().push_back({level, text});
}

inline int64_t& TestNow() {
    static int64_t now = 0;
    return now;
}
inline int64_t TestClock() { return TestNow(); }

}  // namespace vxal_test
