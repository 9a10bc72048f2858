/*
 * Formats profile blocks and their values as indented text, and keeps the recent frame times and
 * frame rates in fixed-size rings. The frame timer feeds the rings through GetProfiler: BeginFrame
 * adds a time sample, and EndFrame adds a rate sample when the clock crosses a whole second. Once
 * a ring is full, its write index points at the oldest sample, which the next one overwrites.
 */
#include "core/Profiler.h"

#include <algorithm>
#include <atomic>

namespace tw {

namespace {

constexpr const char* kIndent = "  ";

std::atomic<int64_t> gWritersMade{0};

void Indent(std::ostream& stream, int32_t levels) {
    for (int32_t i = 0; i < levels; ++i) stream << kIndent;
}

}  // namespace

StreamProfilerWriter::StreamProfilerWriter(std::ostream& stream) : stream_(stream) { ++gWritersMade; }

int64_t StreamProfilerWriter::WritersMade() { return gWritersMade.load(); }

// Block times are in microseconds, so a block from 2000 to 3500 prints as 1.5ms.
void StreamProfilerWriter::WriteBlockStart(const ProfileBlock& block) {
    if (block.depth > 0) Indent(stream_, block.depth);
    stream_ << "Block Start: " << (block.name ? block.name : "")
            << "\tDuration: " << static_cast<double>(block.Duration()) / 1000.0 << "ms\n";
}

// At depth 2 the block's line starts after four spaces and its values after six; a negative depth
// gets no indent.
void StreamProfilerWriter::ValueIndent(const ProfileBlock& block) {
    if (block.depth >= 0) Indent(stream_, block.depth + 1);
}

template <typename T>
void StreamProfilerWriter::WriteValue(const ProfileBlock& block, const char* name, const T& value) {
    ValueIndent(block);
    stream_ << (name ? name : "") << ": " << value << "\n";
}

void StreamProfilerWriter::WriteBool(const ProfileBlock& block, const char* name, bool value) {
    WriteValue(block, name, value ? 1 : 0);
}
void StreamProfilerWriter::WriteInt64(const ProfileBlock& block, const char* name, int64_t value) {
    WriteValue(block, name, value);
}
void StreamProfilerWriter::WriteInt32(const ProfileBlock& block, const char* name, int32_t value) {
    WriteValue(block, name, value);
}
void StreamProfilerWriter::WriteDouble(const ProfileBlock& block, const char* name, double value) {
    WriteValue(block, name, value);
}
void StreamProfilerWriter::WriteFloat(const ProfileBlock& block, const char* name, float value) {
    WriteValue(block, name, value);
}
// A null value is written as empty text, because streaming a null char pointer is undefined.
void StreamProfilerWriter::WriteString(const ProfileBlock& block, const char* name, const char* value) {
    WriteValue(block, name, value ? value : "");
}

void Profiler::RecordFrame(float workMilliseconds, float frameMilliseconds) {
    // The index is a public field, so it is clamped before it addresses the arrays.
    const int32_t at = std::clamp(frameWriteIndex, 0, kFrameHistory - 1);
    // The x value keeps counting when the ring wraps: sample 1024 goes into slot 0 with x 1024.
    frames[at] = static_cast<float>(framesRecorded++);
    milliseconds[at] = workMilliseconds;
    millisecondsWithSleep[at] = frameMilliseconds;
    frameWriteIndex = (at + 1) % kFrameHistory;
    // The count stops at the ring's size; a negative count restarts at 1.
    if (frameCount < kFrameHistory) frameCount = std::max(frameCount, 0) + 1;
}

void Profiler::RecordFps(float fps) {
    const int32_t at = std::clamp(secondWriteIndex, 0, kSecondHistory - 1);
    seconds[at] = static_cast<float>(secondsRecorded++);
    framesPerSecond[at] = fps;
    secondWriteIndex = (at + 1) % kSecondHistory;
    if (secondCount < kSecondHistory) secondCount = std::max(secondCount, 0) + 1;
}

int32_t Profiler::SecondSamples() const { return std::clamp(secondCount, 0, kSecondHistory); }
int32_t Profiler::FrameSamples() const { return std::clamp(frameCount, 0, kFrameHistory); }

Profiler& GetProfiler() {
    // Built by the compiler into the program's data, not at start-up: its 50 KB of history cost no
    // memory until a profiled run writes them, and nothing runs for it at exit.
    constinit static Profiler profiler;
    return profiler;
}

// The flag is only stored here; RecordFrame and RecordFps take samples whatever it says.
void ProfilerSetEnabled(Profiler& profiler, bool enabled) { profiler.enabled = enabled ? 1 : 0; }

bool ProfilerIsEnabled(const Profiler& profiler) { return profiler.enabled != 0; }

}  // namespace tw
