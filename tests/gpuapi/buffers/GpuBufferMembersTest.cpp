// The members of GPU buffers and mapped ranges, called as scripts call them on buffer objects over
// a device of the test's own; map completions come with the device's tick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GpuMemberCalls.h"
#include "data/BufferTable.h"

using namespace tw;
using namespace tw::test;
using namespace twtest;
using namespace tw::gputest;

namespace {

// The calls the callbacks saw, as "<name>(<status>)" with the buffer object they were given.
struct MapCall {
    std::string name;
    // Takes -1 when the callback got no first argument or one that is not an int32, so a wrong
    // call shows up as a failed comparison. A map that succeeded reports 1; the tests for failures
    // only ask for something other than 1.
    int32_t status;
    // Compared by value with the boxed buffer object the test called, which shows that the
    // callback gets that same script object and not a fresh wrapper.
    twval buffer;
};
// Global because the native callbacks carry no state of their own. It outlives each test, so SetUp
// clears it, and the tests that loop over cases clear it again per case.
std::vector<MapCall> gMapCalls;

// The name is a template argument, so each name yields its own plain function that can be told
// apart in gMapCalls. A string literal cannot be a template argument, which is why the names are
// arrays at namespace scope.
template <const char* Name>
twval RecordMapCall(twval, twval, int32_t argc, twval* argv) {
    // argc is checked before each read of argv, so a callback called with too few arguments
    // records -1 and undefined instead of reading past the end.
    gMapCalls.push_back({Name, argc > 0 && ValueIsInt32(argv[0]) ? ValueInt32(argv[0]) : -1,
                         argc > 1 ? argv[1] : kUndefined});
    return kUndefined;
}
constexpr char kFirst[] = "first";
constexpr char kSecond[] = "second";
// Makes a new function object on each call; two callbacks in one argument list differ by the name
// they record.
twval MapCallback(bool second = false) {
    return BoxObject(second ? NewNativeFunction(RecordMapCall<kSecond>, 2, false, "second")
                            : NewNativeFunction(RecordMapCall<kFirst>, 2, false, "first"));
}

class GpuBufferMembers : public GpuMemberTest {
protected:
    void SetUp() override {
        // The base opens the device that NewBuffer and ReadBuffer use, so it has to run before
        // anything a test does.
        GpuMemberTest::SetUp();
        gMapCalls.clear();
    }

    // A buffer of `size` bytes (0, 1, 2, ... as floats) mapped for reading, and its object.
    VXObjectBase* ReadBuffer(uint64_t size, uint32_t usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst) {
        // The buffer comes back unmapped: the test still has to call mapAsync and Tick. A usage
        // passed in needs CopyDst, or the queue write below is a device error.
        VXObjectBase* buffer = NewBuffer(size, usage);
        // `size` has to be a multiple of 4: the write below takes `size` bytes from this vector,
        // which holds size / 4 floats.
        std::vector<float> floats(size / 4);
        // Float i sits at byte 4 * i, so a value read back tells where a range starts: a range
        // from byte 8 begins with 2.0.
        for (size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(i);
        // The write is queued before any mapAsync of the test, and a map completes only after
        // earlier queue work on the buffer, so the mapped bytes already hold the floats.
        wgpuQueueWriteBuffer(queue, HandleOf<BufferBox>(buffer), 0, floats.data(), size);
        return buffer;
    }
    // The bytes of a buffer that is mapped, read past the script objects.
    std::vector<uint8_t> MappedBytes(VXObjectBase* buffer) {
        // Goes to the device's own mapping of the whole buffer, so it also shows bytes outside a
        // script range. The const variant serves mappings for writing too.
        WGPUBuffer handle = HandleOf<BufferBox>(buffer);
        const size_t size = wgpuBufferGetSize(handle);
        const auto* bytes = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(handle, 0, size));
        // A buffer without a mapping gives an empty vector, which fails a comparison with the
        // expected bytes instead of crashing.
        return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
    }
};

// Each form of mapAsync's arguments: the range mapped (first float and float count seen through
// getMappedRange()) and which callbacks ran.
TEST_F(GpuBufferMembers, MapAsyncTakesTheCallbackAndTheRangeFromEachArgumentForm) {
    struct Case {
        const char* name;
        // A function instead of ready values, so a case's callbacks are created when the case
        // runs. The lambdas capture nothing, which lets them convert to this pointer type.
        std::vector<twval> (*arguments)();
        int32_t rangeOffset;  // getMappedRange's offset
        // The range offset divided by 4, as ReadBuffer stores each float's index: offset 8 gives
        // 2.
        double firstFloat;
        // The length in floats of the range from rangeOffset to the end of the mapping. For the
        // 64-byte buffer, offset 8 without a size leaves 56 bytes, so 14 floats.
        int64_t floats;
        // The recorded calls joined without a separator, so a callback run twice would read
        // "first(1)first(1)" and fail.
        std::string calls;
    };
    // When the second argument is a function, the offset counts as 0 while the third argument is
    // still the size, hence 4 floats for 16 bytes. A fourth argument that is present decides the
    // callback even if it is undefined: the function in second place is then not called.
    const Case cases[] = {
        {"mode and callback", [] { return std::vector<twval>{BoxInt32(1), MapCallback()}; }, 0, 0, 16, "first(1)"},
        {"mode alone", [] { return std::vector<twval>{BoxInt32(1)}; }, 0, 0, 16, ""},
        {"mode, offset, size and callback",
         [] { return std::vector<twval>{BoxInt32(1), BoxInt32(0), BoxInt32(16), MapCallback()}; }, 0, 0, 4, "first(1)"},
        {"offset 8 and size 16",
         [] { return std::vector<twval>{BoxInt32(1), BoxInt32(8), BoxInt32(16), MapCallback()}; }, 8, 2, 4, "first(1)"},
        {"offset 8, the rest of the buffer",
         [] { return std::vector<twval>{BoxInt32(1), BoxInt32(8)}; }, 8, 2, 14, ""},
        {"callbacks second and fourth: the fourth runs",
         [] { return std::vector<twval>{BoxInt32(1), MapCallback(), BoxInt32(16), MapCallback(true)}; }, 0, 0, 4,
         "second(1)"},
        {"undefined fourth: no callback",
         [] { return std::vector<twval>{BoxInt32(1), MapCallback(), BoxInt32(16), kUndefined}; }, 0, 0, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMapCalls.clear();
        // Each case needs a new buffer, as the one before it is still mapped and would refuse
        // another map.
        VXObjectBase* buffer = ReadBuffer(64);
        EXPECT_EQ(Call(buffer, "mapAsync", c.arguments()), kUndefined);
        // The state is read before Tick: the request is under way, but its completion arrives only
        // with the device's tick.
        EXPECT_EQ(TextOf(Member(buffer, "mapState")), "pending");
        Tick();
        EXPECT_EQ(TextOf(Member(buffer, "mapState")), "mapped");
        std::string calls;
        for (const MapCall& call : gMapCalls) {
            calls += call.name + "(" + std::to_string(call.status) + ")";
            EXPECT_EQ(call.buffer, BoxObject(buffer));
        }
        EXPECT_EQ(calls, c.calls);
        VXObjectBase* range = ValueToObjectOrNull(Call(buffer, "getMappedRange", {BoxInt32(c.rangeOffset)}));
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(ValueDouble(Call(range, "at", {BoxInt32(0)})), c.firstFloat);
        // Reading the last float and then being refused one index further pins the range's length
        // exactly. For offset 8 without a size, index 13 holds 2 + 14 - 1 = 15 and index 14 is
        // refused.
        EXPECT_EQ(ValueDouble(Call(range, "at", {BoxInt64(c.floats - 1)})), c.firstFloat + c.floats - 1);
        EXPECT_EQ(RaisesKind(range, "at", {BoxInt64(c.floats)}), "0:Index " + std::to_string(c.floats) +
                                                                     " is outside the mapped range of " +
                                                                     std::to_string(c.floats) + " floats!");
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GpuBufferMembers, APendingOrFailedMapGivesNoRangeAndCannotBeUnmapped) {
    VXObjectBase* pending = ReadBuffer(16);
    // No Tick follows, so the buffer is still pending when the range and the unmap are asked for.
    Call(pending, "mapAsync", {BoxInt32(1)});
    EXPECT_EQ(RaisesKind(pending, "getMappedRange", {}), "0:Buffer not mapped!");
    EXPECT_EQ(RaisesKind(pending, "unmap", {}), "0:Buffer not mapped!");

    // Mapping for reading a buffer that cannot be read: the device reports it and the callback
    // gets the failure.
    VXObjectBase* failed = NewBuffer(16, WGPUBufferUsage_MapWrite);
    Call(failed, "mapAsync", {BoxInt32(1), MapCallback()});
    Tick();
    // A failed map still calls its callback, once and with the tick, so a script waiting for it is
    // not left hanging.
    ASSERT_EQ(gMapCalls.size(), 1u);
    EXPECT_NE(gMapCalls[0].status, 1);
    EXPECT_EQ(RaisesKind(failed, "getMappedRange", {}), "0:Buffer not mapped!");
    EXPECT_EQ(errors.size(), 1u);
    errors.clear();
}

// A second map asked for while the first still holds is refused, and the first mapping stays
// usable: its range reads and the buffer still unmaps.
TEST_F(GpuBufferMembers, ARefusedSecondMapLeavesTheFirstInForce) {
    VXObjectBase* buffer = ReadBuffer(16);
    Call(buffer, "mapAsync", {BoxInt32(1)});
    Tick();
    // The callback here belongs to the second request alone; the first was made without one, so
    // the single recorded call can only be the refusal.
    Call(buffer, "mapAsync", {BoxInt32(1), MapCallback()});
    Tick();
    ASSERT_EQ(gMapCalls.size(), 1u);
    EXPECT_NE(gMapCalls[0].status, 1);
    // The refusal's completion must not reset the state the first map set. If it did, this call
    // and the unmap after it would raise "Buffer not mapped!".
    EXPECT_NE(ValueToObjectOrNull(Call(buffer, "getMappedRange", {})), nullptr);
    EXPECT_EQ(Call(buffer, "unmap", {}), kUndefined);
    EXPECT_EQ(TextOf(Member(buffer, "mapState")), "unmapped");
    errors.clear();
}

// A negative offset or size is a range the device refuses (-1 is not "the rest of the buffer"),
// and a fourth argument that is not a function is refused before anything is asked.
TEST_F(GpuBufferMembers, MapAsyncRefusesNegativeRangesAndNonFunctionCallbacks) {
    // As an unsigned 64-bit size, -1 has the same bits as the constant webgpu.h uses for "the
    // whole rest", so passing it straight on would map the buffer instead of failing. The second
    // case has a valid size and a negative offset.
    const std::vector<twval> negatives[] = {
        {BoxInt32(1), BoxInt32(0), BoxInt32(-1), MapCallback()},
        {BoxInt32(1), BoxInt32(-8), BoxInt32(16), MapCallback()},
    };
    for (const std::vector<twval>& arguments : negatives) {
        gMapCalls.clear();
        VXObjectBase* buffer = ReadBuffer(64);
        Call(buffer, "mapAsync", arguments);
        Tick();
        // The refusal is reported twice: to the callback as a status other than 1, and to the
        // device's error handler as one error.
        ASSERT_EQ(gMapCalls.size(), 1u);
        EXPECT_NE(gMapCalls[0].status, 1);
        EXPECT_EQ(TextOf(Member(buffer, "mapState")), "unmapped");
        EXPECT_EQ(errors.size(), 1u);
        errors.clear();
    }
    VXObjectBase* buffer = ReadBuffer(64);
    // An argument error is raised as plain text, so it lacks the "<kind>:" prefix that the other
    // expected texts start with.
    EXPECT_EQ(RaisesKind(buffer, "mapAsync", {BoxInt32(1), BoxInt32(0), BoxInt32(16), BoxInt32(5)}),
              "argument 'callback' was invalid in call to 'mapAsync': 5:expected function");
    // Read without a Tick: had the request reached the device, the state would be "pending" here.
    EXPECT_EQ(TextOf(Member(buffer, "mapState")), "unmapped");
    EXPECT_EQ(RaisesKind(buffer, "mapAsync", {}), "at least 1 argument required in call to 'mapAsync', got 0");
}

// A member called with the other class's object as self: the cast's TypeError, nothing done.
TEST_F(GpuBufferMembers, MembersCastTheirSelf) {
    // Mapped at creation, so both a buffer and a valid range exist without a map request, and only
    // the wrong self can make the calls fail.
    VXObjectBase* buffer = NewBuffer(16, WGPUBufferUsage_MapWrite, true);
    VXObjectBase* range = ValueToObjectOrNull(Call(buffer, "getMappedRange", {}));
    // Errors are not recorded in these calls, so the raised value is an error object and the text
    // starts with its name.
    EXPECT_EQ(RaisesErrorWithSelf(BoxObject(range), buffer, "unmap", {}), "TypeError: Not a GPUBuffer!");
    EXPECT_EQ(RaisesErrorWithSelf(BoxObject(buffer), range, "set", {ArrayValue({BoxInt32(1)})}),
              "TypeError: Not a GPUMappedRange!");
    EXPECT_EQ(RaisesErrorWithSelf(BoxObject(NewBareObject()), buffer, "mapAsync", {BoxInt32(2)}),
              "TypeError: Not a GPUBuffer!");
    // Still mapped, so the unmap called with the range as its self did not reach this buffer.
    EXPECT_EQ(TextOf(Member(buffer, "mapState")), "mapped");
}

TEST_F(GpuBufferMembers, UnmapTwiceRaisesTheSecondTime) {
    VXObjectBase* buffer = NewBuffer(16, WGPUBufferUsage_MapWrite, true);
    EXPECT_EQ(Call(buffer, "unmap", {}), kUndefined);
    EXPECT_EQ(TextOf(Member(buffer, "mapState")), "unmapped");
    EXPECT_EQ(RaisesKind(buffer, "unmap", {}), "0:Buffer not mapped!");
}

TEST_F(GpuBufferMembers, SizeAndUsageAreBoxedIntegers) {
    VXObjectBase* buffer = NewBuffer(256, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    const twval size = Member(buffer, "size");
    // The kind is asserted before unboxing, because an int32 or a double holding 256 would not be
    // what scripts are promised here.
    ASSERT_EQ(ValueKind(size), kKindInt64);
    EXPECT_EQ(UnboxInt64(size), 256);
    EXPECT_EQ(UnboxInt64(Member(buffer, "usage")), WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    EXPECT_EQ(TextOf(Member(buffer, "mapState")), "unmapped");
}

TEST_F(GpuBufferMembers, SetStoresFloatsFromTheTargetOffset) {
    VXObjectBase* buffer = NewBuffer(32, WGPUBufferUsage_MapWrite, true);
    VXObjectBase* range = ValueToObjectOrNull(Call(buffer, "getMappedRange", {}));
    // The target offset counts floats, not bytes: 3 puts the first value at byte 12. The array
    // mixes a double and an integer, and both are stored as 32-bit floats.
    Call(range, "set", {ArrayValue({BoxDouble(1.5), BoxInt32(-2)}), BoxInt32(3)});
    // A buffer mapped at creation starts zeroed, so any byte outside 12 to 19 that is not 0 was
    // written by mistake.
    std::vector<uint8_t> expected(32, 0);
    const float stored[] = {1.5f, -2.0f};
    std::memcpy(expected.data() + 12, stored, sizeof stored);
    EXPECT_EQ(MappedBytes(buffer), expected);
}

TEST_F(GpuBufferMembers, EachAccessNeedsItsMappingMode) {
    VXObjectBase* writable = NewBuffer(16, WGPUBufferUsage_MapWrite, true);
    VXObjectBase* write = ValueToObjectOrNull(Call(writable, "getMappedRange", {}));
    VXObjectBase* readable = ReadBuffer(16);
    Call(readable, "mapAsync", {BoxInt32(1)});
    Tick();
    VXObjectBase* read = ValueToObjectOrNull(Call(readable, "getMappedRange", {}));
    // The binary buffer lives in a table outside the fixture, so the test frees its slot at the
    // end; tearing down the device does not.
    const int32_t binary = CreateBuffer(16, 0, 1);
    EXPECT_EQ(RaisesKind(write, "at", {BoxInt32(0)}), "0:Not mapped for reading!");
    EXPECT_EQ(RaisesKind(write, "toBuffer", {BoxInt32(binary), BoxInt32(0), BoxInt32(4), BoxInt32(0)}),
              "0:Not mapped for reading!");
    EXPECT_EQ(RaisesKind(read, "set", {ArrayValue({BoxInt32(1)})}), "0:Not mapped for writing!");
    EXPECT_EQ(RaisesKind(read, "fromBuffer", {BoxInt32(binary), BoxInt32(0), BoxInt32(4), BoxInt32(0)}),
              "0:Not mapped for writing!");
    // The range is mapped for reading, yet the error is about the argument: the array is checked
    // before the mapping mode.
    EXPECT_EQ(RaisesKind(read, "set", {BoxInt32(1)}), "argument 'array' was invalid in call to 'set': 5:type error");
    FreeBufferSlot(binary);
}

// Every access outside the range or the binary buffer is refused with what was wrong, and nothing
// is written.
TEST_F(GpuBufferMembers, AccessOutsideTheRangeOrTheBinaryBufferIsRefused) {
    VXObjectBase* buffer = NewBuffer(64, WGPUBufferUsage_MapWrite, true);
    // 16 bytes from byte 16 of the buffer.
    VXObjectBase* range = ValueToObjectOrNull(Call(buffer, "getMappedRange", {BoxInt32(16), BoxInt32(16)}));
    // At 8 bytes it is smaller than the 16-byte range, so a copy can fit one side and exceed the
    // other, and each message shows which side was checked.
    const int32_t binary = CreateBuffer(8, 0, 1);
    struct Case {
        const char* member;
        std::vector<twval> arguments;
        std::string raised;
    };
    const twval b = BoxInt32(binary);
    // The arguments of fromBuffer are the binary buffer, the offset in it, the size and the offset
    // in the range. Offset 12 with size 8 ends at 20, past the range's 16 bytes; buffer offset 4
    // with size 8 ends at 12, past the binary buffer's 8. The INT64_MAX cases need a check that
    // does not add offset and size, since that sum overflows and could pass as small.
    const Case cases[] = {
        {"set", {ArrayValue({BoxInt32(1), BoxInt32(2)}), BoxInt32(3)},
         "0:Target offset 3 and count 2 exceed the mapped range of 4 floats!"},
        {"set", {ArrayValue({BoxInt32(1)}), BoxInt32(-1)},
         "0:Target offset -1 and count 1 exceed the mapped range of 4 floats!"},
        {"set", {ArrayValue(std::vector<twval>(5, BoxInt32(7)))},
         "0:Target offset 0 and count 5 exceed the mapped range of 4 floats!"},
        {"fromBuffer", {b, BoxInt32(0), BoxInt32(8), BoxInt32(12)}, "0:Offset 12 and size 8 exceeds mapped range's size 16!"},
        {"fromBuffer", {b, BoxInt32(0), BoxInt32(4), BoxInt32(-4)}, "0:Offset -4 and size 4 exceeds mapped range's size 16!"},
        {"fromBuffer", {b, BoxInt32(4), BoxInt32(8), BoxInt32(0)}, "0:Buffer offset 4 and size 8 exceeds buffer's size 8!"},
        {"fromBuffer", {b, BoxInt32(-1), BoxInt32(4), BoxInt32(0)}, "0:Buffer offset -1 and size 4 exceeds buffer's size 8!"},
        {"fromBuffer", {b, BoxInt32(0), BoxInt32(-4), BoxInt32(0)}, "0:Offset 0 and size -4 exceeds mapped range's size 16!"},
        {"fromBuffer", {BoxInt32(9999), BoxInt32(0), BoxInt32(4), BoxInt32(0)},
         "0:Invalid argument 'buffer', expected an existing buffer!"},
        {"fromBuffer", {b, BoxInt64(INT64_MAX), BoxInt32(8), BoxInt32(0)},
         "0:Buffer offset 9223372036854775807 and size 8 exceeds buffer's size 8!"},
        {"fromBuffer", {b, BoxInt32(0), BoxInt32(8), BoxInt64(INT64_MAX)},
         "0:Offset 9223372036854775807 and size 8 exceeds mapped range's size 16!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raised);
        EXPECT_EQ(RaisesKind(range, c.member, c.arguments), c.raised);
    }
    // Compares all 64 bytes, so a write that landed outside the 16-byte range would show as well.
    EXPECT_EQ(MappedBytes(buffer), std::vector<uint8_t>(64, 0));
    FreeBufferSlot(binary);
}

TEST_F(GpuBufferMembers, ReadsOutsideTheRangeAreRefused) {
    VXObjectBase* buffer = ReadBuffer(32);
    // Maps bytes 8 to 23 of the 32, which is 4 floats; the range below starts at 8 as well and,
    // without a size, runs to the end of the mapping.
    Call(buffer, "mapAsync", {BoxInt32(1), BoxInt32(8), BoxInt32(16)});
    Tick();
    VXObjectBase* range = ValueToObjectOrNull(Call(buffer, "getMappedRange", {BoxInt32(8)}));
    const int32_t binary = CreateBuffer(32, 0, 1);
    const twval b = BoxInt32(binary);
    EXPECT_EQ(RaisesKind(range, "at", {BoxInt32(-1)}), "0:Index -1 is outside the mapped range of 4 floats!");
    EXPECT_EQ(RaisesKind(range, "at", {BoxInt32(4)}), "0:Index 4 is outside the mapped range of 4 floats!");
    EXPECT_EQ(RaisesKind(range, "toBuffer", {b, BoxInt32(0), BoxInt32(20), BoxInt32(0)}),
              "0:Offset 0 and size 20 exceeds mapped range's size 16!");
    EXPECT_EQ(RaisesKind(range, "toBuffer", {b, BoxInt32(24), BoxInt32(16), BoxInt32(0)}),
              "0:Buffer offset 24 and size 16 exceeds buffer's size 32!");
    // The refused copies must leave the used size alone: raising it before the checks would pass
    // off unwritten bytes as data.
    EXPECT_EQ(GetBuffer(binary)->usedSize, 0);
    // A range asked for beyond the mapping has no memory.
    VXObjectBase* beyond = ValueToObjectOrNull(Call(buffer, "getMappedRange", {BoxInt32(0), BoxInt32(8)}));
    EXPECT_EQ(RaisesKind(beyond, "at", {BoxInt32(0)}),
              "0:Mapped range has no memory: the buffer refused its offset or size!");
    FreeBufferSlot(binary);
}

TEST_F(GpuBufferMembers, ToBufferRaisesTheUsedSizeOnlyPastIt) {
    VXObjectBase* buffer = ReadBuffer(16);
    Call(buffer, "mapAsync", {BoxInt32(1)});
    Tick();
    VXObjectBase* range = ValueToObjectOrNull(Call(buffer, "getMappedRange", {}));
    const int32_t binary = CreateBuffer(64, 0, 1);
    const twval b = BoxInt32(binary);
    Call(range, "toBuffer", {b, BoxInt32(0), BoxInt32(16), BoxInt32(0)});
    EXPECT_EQ(GetBuffer(binary)->usedSize, 16);
    float second;
    std::memcpy(&second, GetBuffer(binary)->data + 4, 4);
    EXPECT_EQ(second, 1.0f);
    // Ends at byte 12, below the used size of 16, which must not shrink.
    Call(range, "toBuffer", {b, BoxInt32(4), BoxInt32(8), BoxInt32(8)});
    EXPECT_EQ(GetBuffer(binary)->usedSize, 16);
    // Starts past the used size and ends at 40 + 16 = 56, so the used size becomes the end of the
    // copy, counting the gap from 16 to 39.
    Call(range, "toBuffer", {b, BoxInt32(40), BoxInt32(16), BoxInt32(0)});
    EXPECT_EQ(GetBuffer(binary)->usedSize, 56);
    FreeBufferSlot(binary);
}

TEST_F(GpuBufferMembers, FromBufferCopiesIntoTheRange) {
    VXObjectBase* buffer = NewBuffer(16, WGPUBufferUsage_MapWrite, true);
    VXObjectBase* range = ValueToObjectOrNull(Call(buffer, "getMappedRange", {BoxInt32(8)}));
    const int32_t binary = CreateBuffer(8, 0, 1);
    for (int i = 0; i < 8; ++i) GetBuffer(binary)->data[i] = static_cast<uint8_t>(0xA0 + i);
    // Takes bytes 2 to 5 of the binary buffer, 0xA2 to 0xA5, to offset 4 of the range. As the
    // range itself starts at byte 8, they land at byte 12 of the buffer.
    Call(range, "fromBuffer", {BoxInt32(binary), BoxInt32(2), BoxInt32(4), BoxInt32(4)});
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA2, 0xA3, 0xA4, 0xA5};
    EXPECT_EQ(MappedBytes(buffer), expected);
    FreeBufferSlot(binary);
}

// A range outlives its mapping only as an object that refuses every access: after unmap, after
// destroy (which frees the bytes), and after the buffer was mapped again.
TEST_F(GpuBufferMembers, ARangeIsRefusedOnceItsMappingEnded) {
    const char* stale = "0:Mapped range used after its buffer was unmapped or destroyed!";
    VXObjectBase* unmapped = NewBuffer(16, WGPUBufferUsage_MapWrite, true);
    VXObjectBase* range = ValueToObjectOrNull(Call(unmapped, "getMappedRange", {}));
    Call(unmapped, "unmap", {});
    EXPECT_EQ(RaisesKind(range, "set", {ArrayValue({BoxInt32(1)})}), stale);

    VXObjectBase* destroyed = NewBuffer(16, WGPUBufferUsage_MapWrite, true);
    range = ValueToObjectOrNull(Call(destroyed, "getMappedRange", {}));
    Call(destroyed, "destroy", {});
    EXPECT_EQ(RaisesKind(range, "set", {ArrayValue({BoxInt32(1)})}), stale);

    VXObjectBase* remapped = ReadBuffer(16);
    Call(remapped, "mapAsync", {BoxInt32(1)});
    Tick();
    range = ValueToObjectOrNull(Call(remapped, "getMappedRange", {}));
    // The buffer is mapped once more after this, perhaps at the same address, so asking whether it
    // is mapped now would not be enough: the old range has to be tied to the mapping it came from.
    Call(remapped, "unmap", {});
    Call(remapped, "mapAsync", {BoxInt32(1)});
    Tick();
    EXPECT_EQ(RaisesKind(range, "at", {BoxInt32(0)}), stale);
    // A range taken from the new mapping works, which shows that the refusal concerns the old
    // object and not the buffer.
    VXObjectBase* fresh = ValueToObjectOrNull(Call(remapped, "getMappedRange", {}));
    EXPECT_EQ(ValueDouble(Call(fresh, "at", {BoxInt32(3)})), 3.0);
}

// An element whose conversion destroys the buffer: the stores after it are refused instead of
// landing in freed memory.
twval gDestroyTarget = kUndefined;
twval DestroyingValueOf(twval, twval, int32_t, twval*) {
    VXObjectBase* buffer = ValueToObjectOrNull(gDestroyTarget);
    const twval destroy = buffer->OpGet(InternAtom("destroy"));
    InvokeFunction(gDestroyTarget, destroy, 0, nullptr);
    // A valid number, so the conversion itself succeeds and what stops the store is the ended
    // mapping.
    return BoxInt32(5);
}

TEST_F(GpuBufferMembers, SetStopsWhenAConversionEndsTheMapping) {
    VXObjectBase* buffer = NewBuffer(16, WGPUBufferUsage_MapWrite, true);
    VXObjectBase* range = ValueToObjectOrNull(Call(buffer, "getMappedRange", {}));
    gDestroyTarget = BoxObject(buffer);
    VXObjectBase* element = NewBareObject();
    element->SetPropertyByName("valueOf", BoxObject(NewNativeFunction(DestroyingValueOf, 0, false, "valueOf")));
    // The first element converts plainly; the second destroys the buffer during its conversion.
    // The mapping therefore has to be checked again after a conversion, as a check made once
    // before the loop would still have passed.
    EXPECT_EQ(RaisesKind(range, "set", {ArrayValue({BoxInt32(1), BoxObject(element), BoxInt32(3)})}),
              "0:Mapped range used after its buffer was unmapped or destroyed!");
    gDestroyTarget = kUndefined;
}

}  // namespace
