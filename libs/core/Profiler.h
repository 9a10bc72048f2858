// The profiler: one process-wide record of timing blocks and frame histories, and the text
// writer of its block report. Recording and reporting are switched on by --profiling and
// --profiling-console; the statistics view reads the histories. Main thread only.
#pragma once

#include <cstdint>
#include <ostream>

namespace tw {

struct ProfileBlock {
    int64_t start = -1;  // microseconds
    int64_t end = -1;
    int16_t depth = 0;  // nesting level
    const char* name = nullptr;
    int64_t reserved = 0;

    int64_t Duration() const { return end - start; }
};

class IProfilerWriter {
public:
    virtual ~IProfilerWriter() = default;
    virtual void WriteBlockStart(const ProfileBlock& block) = 0;
    virtual void WriteBool(const ProfileBlock& block, const char* name, bool value) = 0;
    virtual void WriteInt64(const ProfileBlock& block, const char* name, int64_t value) = 0;
    virtual void WriteInt32(const ProfileBlock& block, const char* name, int32_t value) = 0;
    virtual void WriteDouble(const ProfileBlock& block, const char* name, double value) = 0;
    virtual void WriteFloat(const ProfileBlock& block, const char* name, float value) = 0;
    virtual void WriteString(const ProfileBlock& block, const char* name, const char* value) = 0;
};

// Writes one line per call: a block's name and duration in milliseconds, indented two spaces
// per depth, and its values one level deeper.
class StreamProfilerWriter final : public IProfilerWriter {
public:
    explicit StreamProfilerWriter(std::ostream& stream);

    void WriteBlockStart(const ProfileBlock& block) override;
    void WriteBool(const ProfileBlock& block, const char* name, bool value) override;
    void WriteInt64(const ProfileBlock& block, const char* name, int64_t value) override;
    void WriteInt32(const ProfileBlock& block, const char* name, int32_t value) override;
    void WriteDouble(const ProfileBlock& block, const char* name, double value) override;
    void WriteFloat(const ProfileBlock& block, const char* name, float value) override;
    void WriteString(const ProfileBlock& block, const char* name, const char* value) override;

    // How many writers the process has made (the core makes one per reported frame).
    static int64_t WritersMade();

private:
    void ValueIndent(const ProfileBlock& block);
    template <typename T>
    void WriteValue(const ProfileBlock& block, const char* name, const T& value);

    std::ostream& stream_;
};

struct Profiler {
    static constexpr int32_t kBlockGroups = 128;
    static constexpr int32_t kBlocksPerGroup = 8;
    static constexpr int32_t kBlockCount = kBlockGroups * kBlocksPerGroup;
    static constexpr int32_t kSecondHistory = 100;
    static constexpr int32_t kFrameHistory = 1024;

    ProfileBlock blocks[kBlockCount];
    float seconds[kSecondHistory] = {};
    float framesPerSecond[kSecondHistory] = {};
    int32_t secondWriteIndex = 0;
    int32_t secondCount = 0;
    float frames[kFrameHistory] = {};
    float milliseconds[kFrameHistory] = {};
    float millisecondsWithSleep[kFrameHistory] = {};
    int32_t frameWriteIndex = 0;
    int32_t frameCount = 0;
    int32_t enabled = 0;
    int64_t framesRecorded = 0;   // the x value of the next frame sample
    int64_t secondsRecorded = 0;  // the x value of the next frame-rate sample

    // One sample of the frame rings: the frame's time without and with the sleep to its period.
    void RecordFrame(float workMilliseconds, float frameMilliseconds);
    // One sample of the frame-rate rings: the frames counted in the second that ended.
    void RecordFps(float framesPerSecond);
    // Block reporting is not done yet: these keep the record as it is.
    void Write(IProfilerWriter& /*writer*/) {}
    void EndFrame() {}

    // What the statistics view plots.
    const float* SecondsHistory() const { return seconds; }
    const float* FpsHistory() const { return framesPerSecond; }
    const float* FrameHistory() const { return frames; }
    const float* MillisecondsHistory() const { return milliseconds; }
    const float* MillisecondsWithSleepHistory() const { return millisecondsWithSleep; }
    int32_t SecondWriteIndex() const { return secondWriteIndex; }
    int32_t SecondSamples() const;  // clamped to 0..100
    int32_t FrameWriteIndex() const { return frameWriteIndex; }
    int32_t FrameSamples() const;  // clamped to 0..1024
};

// The process record, made on first use and never destroyed.
Profiler& GetProfiler();
void ProfilerSetEnabled(Profiler& profiler, bool enabled);
bool ProfilerIsEnabled(const Profiler& profiler);

}  // namespace tw
