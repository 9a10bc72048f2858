/*
 * Checks the text a profiler writer produces and the bookkeeping of the profiler's history rings.
 * The writer tests feed hand-made blocks to a StreamProfilerWriter over a string stream and
 * compare the whole output. The record tests call RecordFrame and RecordFps, or set the counters
 * directly, and read back sample counts, write positions and slots. The last test uses the
 * process-wide record, while the others build their own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/Profiler.h"

namespace tw {
namespace {

// Start and end are in microseconds, as the expected durations show: 1000 to 17667 prints as
// 16.667ms.
ProfileBlock Block(int64_t start, int64_t end, int16_t depth) {
    ProfileBlock block;
    block.start = start;
    block.end = end;
    block.depth = depth;
    block.name = "b";
    return block;
}

TEST(StreamProfilerWriter, BlockLinesGiveTheDurationInMilliseconds) {
    // Each depth level adds two spaces. The duration has the stream's default six significant
    // digits: 1234567891 / 1000 is 1234567.891, which prints as 1.23457e+06.
    const struct {
        ProfileBlock block;
        const char* text;
    } cases[] = {
        {Block(1000, 17667, 0), "Block Start: b\tDuration: 16.667ms\n"},
        {Block(-1, -1, 0), "Block Start: b\tDuration: 0ms\n"},
        {Block(0, 2500, 1), "  Block Start: b\tDuration: 2.5ms\n"},
        {Block(0, 1234567891, 2), "    Block Start: b\tDuration: 1.23457e+06ms\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        StreamProfilerWriter writer(out);
        writer.WriteBlockStart(c.block);
        EXPECT_EQ(out.str(), c.text);
    }
}

// The indent is two spaces times depth + 1, so values of a block at depth 0 get two spaces and
// those at depth 2 get six.
TEST(StreamProfilerWriter, ValuesAreIndentedOneLevelBelowTheirBlock) {
    std::ostringstream out;
    StreamProfilerWriter writer(out);
    const ProfileBlock top = Block(0, 0, 0);
    const ProfileBlock deep = Block(0, 0, 2);
    writer.WriteBool(top, "on", true);
    writer.WriteBool(top, "off", false);
    // The value lies outside the 32-bit range, so a writer that narrowed it would print another
    // number.
    writer.WriteInt64(deep, "big", INT64_C(-9000000000));
    writer.WriteInt32(deep, "count", 7);
    writer.WriteDouble(deep, "ratio", 1.0 / 3.0);
    writer.WriteFloat(deep, "scale", 0.25f);
    writer.WriteString(deep, "label", "frame");
    EXPECT_EQ(out.str(),
              "  on: 1\n"
              "  off: 0\n"
              "      big: -9000000000\n"
              "      count: 7\n"
              "      ratio: 0.333333\n"
              "      scale: 0.25\n"
              "      label: frame\n");
}

TEST(Profiler, TheRecordStartsEmptyAndTheViewReadersClampTheirCounts) {
    auto profiler = std::make_unique<Profiler>();
    for (const ProfileBlock& block : profiler->blocks) {
        EXPECT_EQ(block.start, -1);
        EXPECT_EQ(block.end, -1);
        EXPECT_EQ(block.depth, 0);
        EXPECT_EQ(block.name, nullptr);
        EXPECT_EQ(block.reserved, 0);
    }
    EXPECT_EQ(Profiler::kBlockCount, 1024);
    EXPECT_EQ(profiler->SecondSamples(), 0);
    EXPECT_EQ(profiler->FrameSamples(), 0);
    EXPECT_EQ(profiler->SecondWriteIndex(), 0);
    EXPECT_EQ(profiler->FrameWriteIndex(), 0);
    // Index 99 is the last slot of the 100 frame-rate samples, as 1023 is of the 1024 frame
    // samples, so both rings are zeroed to their ends.
    EXPECT_EQ(profiler->FpsHistory()[99], 0.0f);
    EXPECT_EQ(profiler->MillisecondsWithSleepHistory()[1023], 0.0f);

    // Reporting leaves the record as it is.
    std::ostringstream out;
    StreamProfilerWriter writer(out);
    profiler->Write(writer);
    profiler->EndFrame();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(profiler->FrameSamples(), 0);

    // The counters are public and can hold anything, so the readers must bound them: 500 reads as
    // 100, 5000 as 1024, and -3 as 0.
    profiler->secondCount = 500;
    profiler->frameCount = 5000;
    EXPECT_EQ(profiler->SecondSamples(), 100);
    EXPECT_EQ(profiler->FrameSamples(), 1024);
    profiler->frameCount = -3;
    EXPECT_EQ(profiler->FrameSamples(), 0);
}

TEST(Profiler, FrameAndFrameRateSamplesFillTheRingsOldestOverwrittenFirst) {
    auto profiler = std::make_unique<Profiler>();
    profiler->RecordFrame(12.0f, 16.5f);
    profiler->RecordFrame(4.0f, 16.0f);
    EXPECT_EQ(profiler->FrameSamples(), 2);
    EXPECT_EQ(profiler->FrameWriteIndex(), 2);
    // The x values count frames from zero, so the second frame has x = 1.
    EXPECT_EQ(profiler->FrameHistory()[1], 1.0f);
    EXPECT_EQ(profiler->MillisecondsHistory()[0], 12.0f);
    EXPECT_EQ(profiler->MillisecondsWithSleepHistory()[0], 16.5f);
    EXPECT_EQ(profiler->MillisecondsWithSleepHistory()[1], 16.0f);

    // A full ring keeps its count and writes over its oldest sample; x keeps counting frames.
    for (int i = 2; i < Profiler::kFrameHistory + 3; ++i) profiler->RecordFrame(1.0f, 2.0f);
    // The two frames above and the loop make kFrameHistory + 3 in all. The last three wrapped into
    // slots 0 to 2, so slot 2 holds the newest x, slot 3 still holds frame 3, the oldest one left,
    // and the next write goes to index 3.
    EXPECT_EQ(profiler->FrameSamples(), Profiler::kFrameHistory);
    EXPECT_EQ(profiler->FrameWriteIndex(), 3);
    EXPECT_EQ(profiler->FrameHistory()[2], float(Profiler::kFrameHistory + 2));
    EXPECT_EQ(profiler->FrameHistory()[3], 3.0f);

    // One sample more than the ring holds: the last, 50 + kSecondHistory, replaces the first in
    // slot 0, and slot 1 keeps its x of 1.
    for (int i = 0; i < Profiler::kSecondHistory + 1; ++i) profiler->RecordFps(float(50 + i));
    EXPECT_EQ(profiler->SecondSamples(), Profiler::kSecondHistory);
    EXPECT_EQ(profiler->SecondWriteIndex(), 1);
    EXPECT_EQ(profiler->FpsHistory()[0], float(50 + Profiler::kSecondHistory));
    EXPECT_EQ(profiler->SecondsHistory()[0], float(Profiler::kSecondHistory));
    EXPECT_EQ(profiler->SecondsHistory()[1], 1.0f);
}

TEST(Profiler, TheProcessRecordKeepsItsEnabledFlag) {
    Profiler& profiler = GetProfiler();
    // GetProfiler must return one and the same object, because the flag set through one reference
    // is meant to be seen through any other.
    EXPECT_EQ(&profiler, &GetProfiler());
    ProfilerSetEnabled(profiler, true);
    EXPECT_TRUE(ProfilerIsEnabled(profiler));
    EXPECT_EQ(profiler.enabled, 1);
    // The record outlives this test, so the test ends with the flag off.
    ProfilerSetEnabled(profiler, false);
    EXPECT_FALSE(ProfilerIsEnabled(profiler));
}

}  // namespace
}  // namespace tw
