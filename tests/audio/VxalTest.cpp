// Result codes, the last-error text, the device error check, the hook tables and the id ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CoreFixture.h"
#include "audio/vxal/Vxal.h"

using namespace vxal;
using vxal_test::CapturedLog;

namespace {

// Checks the parts shared across the audio layer: replaceable hook tables, error codes with their
// texts, and the split of ids into tables. The Counting functions form a complete mutex table
// whose lock calls add to g_locks, which shows whose hooks are in use. Hooks and the last error
// text are global, so the hook tests restore the former in TearDown, and a text check sees the
// latest failure.
int g_locks = 0;
// The address serves as a handle that is not null. The other functions ignore it, and there is
// nothing to free.
void* CountingCreate() { return &g_locks; }
void CountingDestroy(void*) {}
void CountingLock(void*) { ++g_locks; }
void CountingUnlock(void*) {}

class HookTest : public ::testing::Test {
protected:
    // A null table brings back the defaults. This runs even after a failed ASSERT, so the counting
    // hooks cannot reach later tests.
    void TearDown() override {
        VXAL_SetMutexFunctions(nullptr);
        VXAL_SetLogger(nullptr);
    }
};

TEST_F(HookTest, RecordWithANullOperationIsRefusedAndTheOldHooksStay) {
    // A working table goes in first, so that the refused one below has something it could wrongly
    // replace.
    const VXAL_MutexFunctions counting{CountingCreate, CountingDestroy, CountingLock, CountingUnlock};
    ASSERT_EQ(VXAL_SetMutexFunctions(&counting), kVxalOk);
    const VXAL_MutexFunctions three{CountingCreate, CountingDestroy, CountingLock, nullptr};
    EXPECT_EQ(VXAL_SetMutexFunctions(&three), kVxalNullArgument);
    EXPECT_STREQ(VXAL_GetLastError(), "Required mutex function was not supplied\n");
    // Earlier calls may have taken locks, so the count starts again just before the single lock
    // being measured.
    g_locks = 0;
    { VxalLock hold(VxalMutexes().create()); }
    EXPECT_EQ(g_locks, 1);  // the counting record still serves

    struct Case {
        int32_t result;
        const char* text;
    };
    const VXAL_AllocatorFunctions allocator{nullptr, nullptr, nullptr};
    const VXAL_FileSystemFunctions files{nullptr, nullptr, nullptr, nullptr, nullptr};
    const VXAL_LoggerFunctions logger{nullptr};
    const VXAL_ThreadFunctions threads{nullptr, nullptr, nullptr, nullptr};
    // The setters run while this array is being built, in the order of its rows. The last error
    // text is therefore the thread one when it is checked after the loop.
    const Case cases[] = {
        {VXAL_SetAllocator(&allocator), "Required allocator function was not supplied\n"},
        {VXAL_SetFileSystem(&files), "Required filesystem function was not supplied\n"},
        {VXAL_SetLogger(&logger), "Required logging function was not supplied\n"},
        {VXAL_SetThreadFunctions(&threads), "Required thread function was not supplied\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, kVxalNullArgument) << c.text;
    EXPECT_STREQ(VXAL_GetLastError(), "Required thread function was not supplied\n");
}

TEST_F(HookTest, DefaultLoggerPrintsTheDeviceErrorLineWhateverTheLevel) {
    ASSERT_EQ(VXAL_SetLogger(nullptr), kVxalOk);
    // The code is planted by hand: 0xA002 is 40962 in the decimal form that the log line prints.
    VxalSetDeviceError(0xA002);
    testing::internal::CaptureStdout();
    int32_t code = CheckDeviceError("Setting distance model", "ALCdevice", "VXAL_Init", 120);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 40962);
    EXPECT_EQ(printed,
              "OpenAL Error: 40962 (Invalid enum)\n    After: Setting distance model\n    In file: ALCdevice\n"
              "    In function: VXAL_Init\n    On line: 120\n");
    EXPECT_EQ(CheckDeviceError("again", "f", "g", 1), 0);  // the check cleared the code
}

TEST(VxalCodes, DeviceErrorNames) {
    // 0xA006 lies just past the named codes and gets the same text as an unrelated number such as
    // 12.
    const std::pair<int32_t, const char*> names[] = {{0xA001, "Invalid name"},     {0xA002, "Invalid enum"},
                                                     {0xA003, "Invalid value"},    {0xA004, "Invalid operation"},
                                                     {0xA005, "Out of memory"},    {0xA006, "Unknown error"},
                                                     {12, "Unknown error"}};
    for (auto [code, name] : names) EXPECT_STREQ(VxalDeviceErrorText(code), name) << code;
}

TEST(VxalCodes, LastErrorSurvivesSuccessAndIsCut) {
    EXPECT_EQ(VXAL_DbToLinear(0, nullptr), kVxalNullArgument);
    double out = 0;
    EXPECT_EQ(VXAL_DbToLinear(-6, &out), kVxalOk);
    // Decibels become a factor by 10^(dB / 20), so -6 gives about 0.5012 and 0 gives exactly 1.
    EXPECT_NEAR(out, 0.5012, 1e-4);
    // The successful call in between did not clear the text left by the null argument.
    EXPECT_STREQ(VXAL_GetLastError(), "A given parameter was nullptr\n");
    EXPECT_EQ(VXAL_DbToLinear(0, &out), kVxalOk);
    EXPECT_EQ(out, 1.0);
    // The 3,000 characters are cut to 1,023, which with the terminating zero make 1,024 bytes.
    std::string longer(3000, 'x');
    EXPECT_EQ(VxalFail(kVxalFailed, "%s", longer.c_str()), kVxalFailed);
    EXPECT_EQ(std::string(VXAL_GetLastError()), std::string(1023, 'x'));
}

TEST(VxalCodes, IdRangesPickTheTable) {
    struct Case {
        int32_t id;
        SoundTable table;
        int32_t slot;
    };
    // Each table covers 100,000 ids, so 150000 is buffer sound 150,000 - 100,000 = 50,000. From
    // 400000 upwards the id is reduced modulo 100,000 and read as an asset: 2100000001 gives slot
    // 1.
    const Case cases[] = {
        {5, SoundTable::Asset, 5},          {99999, SoundTable::Asset, 99999},
        {150000, SoundTable::BufferSound, 50000}, {200003, SoundTable::Queue, 3},
        {250003, SoundTable::Queue, 50003},
        {300000, SoundTable::Stream, 0},    {400005, SoundTable::Asset, 5},
        {2100000001, SoundTable::Asset, 1},
    };
    for (const Case& c : cases) {
        SoundSlot slot{};
        // This is arithmetic on the id alone: slot 99,999 is returned with no asset created.
        ASSERT_TRUE(SoundSlotOf(c.id, &slot)) << c.id;
        EXPECT_EQ(slot.table, c.table) << c.id;
        EXPECT_EQ(slot.slot, c.slot) << c.id;
    }
    SoundSlot slot{};
    EXPECT_FALSE(SoundSlotOf(-1, &slot));
    // Instance ids begin at exactly 400000, although SoundSlotOf also maps that range to asset
    // slots.
    EXPECT_FALSE(IsInstanceId(399999));
    EXPECT_TRUE(IsInstanceId(400000));
}

}  // namespace
