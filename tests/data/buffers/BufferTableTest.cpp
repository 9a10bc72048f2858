/*
 * Drives the buffer built-ins by name, as a script would, and then looks into the table behind
 * them with GetBuffer and BufferSlotCount. The fixture empties the table around each test, so the
 * first buffer a test makes gets index 0, and many expected values are literal indices that rest
 * on this. The threaded test and the event test go below the built-ins and use RegisterBuffer,
 * CreateBuffer and a local AsyncEventQueue directly. Failures show up in three ways that the tests
 * keep apart: a raised message, a negative result, or undefined.
 */
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "BufferTestCalls.h"
#include "base/MemoryManager.h"

namespace tw::buftest {
namespace {

TEST_F(BufferTest, IndicesAreSlotsReusedLowestFirstAndTheThirtyThirdGrowsTheTable) {
    std::vector<int32_t> made;
    for (int i = 0; i < 33; ++i) made.push_back(CallInt("buffer_create", {I(4), I(kBufferFixed), I(1)}));
    for (int i = 0; i < 33; ++i) EXPECT_EQ(made[static_cast<size_t>(i)], i);
    // Only a lower bound, so a table that is already larger passes too.
    EXPECT_GE(BufferSlotCount(), 64);
    Call("buffer_delete", {I(5)});
    Call("buffer_delete", {I(9)});
    EXPECT_EQ(GetBuffer(5), nullptr);
    // Slots 0 to 32 are taken except 5 and 9, so the next three buffers get 5, then 9, then 33
    // once no gap is left.
    EXPECT_EQ(CallInt("buffer_create", {I(1), I(kBufferGrow), I(1)}), 5);
    EXPECT_EQ(CallInt("buffer_create", {I(1), I(kBufferGrow), I(1)}), 9);
    EXPECT_EQ(CallInt("buffer_create", {I(1), I(kBufferGrow), I(1)}), 33);
    // Indices that name nothing are ignored by buffer_delete.
    for (int32_t index : {-1, 40, 1 << 30, INT32_MIN}) EXPECT_EQ(Raised("buffer_delete", {I(index)}), "<nothing raised>");
}

TEST_F(BufferTest, PagesStayPutWhileOtherThreadsGrowTheTable) {
    const int32_t first = CreateBuffer(8, kBufferFixed, 1);
    // Kept to compare with later lookups: index `first` must give this same pointer however far
    // the table has grown.
    IBuffer* const held = GetBuffer(first);
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    // One list per thread, sized before any thread starts. Each thread appends only to its own
    // list and the main thread reads them after the joins, so they need no lock.
    std::vector<std::vector<int32_t>> made(kThreads);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                auto* buffer = new Buffer_Standard(1, kBufferFixed, 1);
                // Stamped before RegisterBuffer makes the buffer visible to the reader. The value,
                // 0 to 3, later shows which thread made the buffer behind an index.
                buffer->data[0] = static_cast<unsigned char>(t);
                made[static_cast<size_t>(t)].push_back(RegisterBuffer(buffer));
            }
        });
    }
    // Lookups without the lock while the table grows: a table that moved its slots would be read
    // after it was freed.
    std::thread reader([&] {
        while (!done.load()) {
            // A failing ASSERT here returns from the lambda only, so the reader thread ends and
            // the join below still completes.
            ASSERT_EQ(GetBuffer(first), held);
            // Taken once per pass; slots added during the pass are picked up by the next one.
            const int32_t count = BufferSlotCount();
            for (int32_t i = 0; i < count; ++i) {
                const IBuffer* b = GetBuffer(i);
                // A null entry is a slot that holds no buffer yet. `first` is left out because its
                // size is 8, while the threads' buffers have size 1.
                if (b && i != first) {
                    ASSERT_EQ(b->size, 1);
                }
            }
        }
    });
    // The order matters: the writers finish first so that the reader runs through all the growth,
    // and `done` must be set before joining the reader, whose loop ends on nothing else.
    for (std::thread& t : threads) t.join();
    done = true;
    reader.join();

    std::set<int32_t> all{first};
    for (int t = 0; t < kThreads; ++t) {
        for (int32_t index : made[static_cast<size_t>(t)]) {
            // insert reports false for an index that is already in the set, which would mean two
            // threads were given the same slot.
            EXPECT_TRUE(all.insert(index).second) << index;
            ASSERT_NE(GetBuffer(index), nullptr);
            EXPECT_EQ(GetBuffer(index)->data[0], t);
        }
    }
    // `first` has index 0 and the threads add 4 * 300 = 1200 distinct indices, so a largest index
    // of 1200 means 0 to 1200 are all in use.
    EXPECT_EQ(*all.rbegin(), kThreads * kEach);  // no gaps
}

TEST_F(BufferTest, CreationChecksItsArgumentsAndLookupsReportMissingBuffers) {
    const struct {
        std::vector<twval> args;
        const char* message;
    } cases[] = {
        {{I(-1), I(kBufferFixed), I(1)}, "buffer_create: Illegal size -1"},
        {{I(4), I(kBufferFixed), I(0)}, "buffer_create: Illegal alignment size 0"},
        {{I(4), I(kBufferFixed), I(1025)}, "buffer_create: Illegal alignment size 1025"},
        {{I(4), I(5), I(1)},
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
        {{I(4), I(-1), I(1)},
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
    };
    for (const auto& c : cases) EXPECT_EQ(Raised("buffer_create", c.args), c.message);
    EXPECT_EQ(GetBuffer(0), nullptr);  // a refused type takes no slot

    // Size 0 is accepted where -1 was refused, and the alignment of 512 asked for reads back as 1.
    const int32_t zero = CallInt("buffer_create", {I(0), I(kBufferGrow), I(512)});
    EXPECT_EQ(CallInt("buffer_get_size", {I(zero)}), 0);
    EXPECT_EQ(CallInt("buffer_get_alignment", {I(zero)}), 1);

    // Only slot 0 is in use here, so 77 names nothing and each of these calls must raise the same
    // message.
    const struct {
        const char* name;
        std::vector<twval> args;
    } lookups[] = {
        {"buffer_write", {I(77), I(kBufferU8), I(1)}}, {"buffer_read", {I(77), I(kBufferU8)}},
        {"buffer_peek", {I(77), I(0), I(kBufferU8)}}, {"buffer_poke", {I(77), I(0), I(kBufferU8), I(1)}},
        {"buffer_seek", {I(77), I(0), I(0)}}, {"buffer_tell", {I(77)}}, {"buffer_get_size", {I(77)}},
        {"buffer_resize", {I(77), I(4)}}, {"buffer_fill", {I(77), I(0), I(kBufferU8), I(1), I(4)}},
        {"buffer_save", {I(77), S("x")}}, {"buffer_load_ext", {I(77), S("x"), I(0)}},
        {"buffer_md5", {I(77), I(0), I(-1)}}, {"buffer_crc32", {I(77), I(0), I(-1)}},
        {"buffer_base64_encode", {I(77), I(0), I(-1)}}, {"buffer_compress", {I(77), I(0), I(-1)}},
        {"buffer_decompress", {I(77)}}, {"buffer_get_address", {I(77)}}, {"buffer_set_used_size", {I(77), I(1)}},
        {"buffer_save_async", {I(77), S("x"), I(0), I(1)}}, {"buffer_load_async", {I(77), S("x"), I(0), I(1)}},
    };
    for (const auto& c : lookups) EXPECT_EQ(Raised(c.name, c.args), "Illegal Buffer Index 77") << c.name;

    const int32_t a = CallInt("buffer_create", {I(4), I(kBufferFixed), I(1)});
    EXPECT_EQ(Raised("buffer_copy", {I(77), I(0), I(1), I(a), I(0)}), "Illegal Source Buffer Index 77");
    EXPECT_EQ(Raised("buffer_copy", {I(a), I(0), I(1), I(77), I(0)}), "Illegal Destination Buffer Index 77");
    EXPECT_EQ(Raised("buffer_copy", {I(a), I(0), I(1), I(a), I(0)}), "Source and Destination buffers can't be the same");
    // Cases two and three also have the bad destination 77 but expect the size or count message,
    // so those checks must come before the destination lookup.
    const struct {
        std::vector<twval> args;
        const char* message;
    } strides[] = {
        {{I(77), I(0), I(1), I(1), I(1), I(a), I(0), I(1)}, "Illegal Source Buffer Index 77"},
        {{I(a), I(0), I(-1), I(1), I(1), I(77), I(0), I(1)}, "Size cannot be a negative number"},
        {{I(a), I(0), I(1), I(1), I(-1), I(77), I(0), I(1)}, "Count cannot be a negative number"},
        {{I(a), I(0), I(1), I(1), I(1), I(77), I(0), I(1)}, "Illegal Destination Buffer Index 77"},
        {{I(a), I(0), I(1), I(1), I(1), I(a), I(0), I(1)}, "Source and Destination buffers can't be the same"},
    };
    for (const auto& c : strides) EXPECT_EQ(Raised("buffer_copy_stride", c.args), c.message);
    EXPECT_EQ(Raised("buffer_set_used_size", {I(a), I(-1)}), "Illegal size passed to buffer_set_used_size -1");
}

TEST_F(BufferTest, QueriesTakeNumberLikeValuesAndAnswerForAnythingElse) {
    std::vector<int32_t> made;
    // Indices 0 to 3 exist, which makes 4 the first missing one.
    for (int i = 0; i < 4; ++i) made.push_back(CallInt("buffer_create", {I(4), I(kBufferWrap), I(8)}));
    EXPECT_EQ(Call("buffer_exists", {S("3")}), kTrue);
    EXPECT_EQ(Call("buffer_exists", {D(3.0)}), kTrue);
    EXPECT_EQ(Call("buffer_exists", {BoxInt64(2)}), kTrue);
    EXPECT_EQ(Call("buffer_exists", {kTrue}), kTrue);  // index 1
    EXPECT_EQ(Call("buffer_exists", {kUndefined}), kFalse);
    EXPECT_EQ(Call("buffer_exists", {I(4)}), kFalse);
    EXPECT_EQ(CallInt("buffer_get_type", {I(-1)}), -1);
    EXPECT_EQ(CallInt("buffer_get_type", {S("2")}), kBufferWrap);
    EXPECT_EQ(CallInt("buffer_get_alignment", {I(0)}), 8);
    // Null is not turned into index 0: buffer 0 exists and has alignment 8, yet the answer is -1.
    EXPECT_EQ(CallInt("buffer_get_alignment", {kNull}), -1);
    EXPECT_NE(Raised("buffer_exists", {S("three")}), "<nothing raised>");  // the integer conversion's error
}

TEST_F(BufferTest, SizeofAndUsedSize) {
    const struct {
        int32_t type, bytes;
    } sizes[] = {{kBufferU8, 1}, {kBufferS8, 1}, {kBufferBool, 1},   {kBufferU16, 2},    {kBufferS16, 2},
                 {kBufferF16, 2}, {kBufferU32, 4}, {kBufferS32, 4},  {kBufferF32, 4},    {kBufferF64, 8},
                 {kBufferU64, 8}, {kBufferString, 0}, {kBufferText, 0}, {0, 0},           {14, 0}, {-3, 0}};
    // String and text have no fixed width and give 0, and so do the values 0, 14 and -3, without
    // an error.
    for (const auto& c : sizes) EXPECT_EQ(CallInt("buffer_sizeof", {I(c.type)}), c.bytes) << c.type;

    const int32_t b = CallInt("buffer_create", {I(10), I(kBufferFixed), I(1)});
    Call("buffer_set_used_size", {I(b), I(4)});
    EXPECT_EQ(GetBuffer(b)->usedSize, 4);
    Call("buffer_set_used_size", {I(b), I(2)});  // never lowered
    EXPECT_EQ(GetBuffer(b)->usedSize, 4);
    // A request above the size is cut to it, so INT32_MAX gives 10.
    Call("buffer_set_used_size", {I(b), I(INT32_MAX)});
    EXPECT_EQ(GetBuffer(b)->usedSize, 10);
}

TEST_F(BufferTest, DeletingRefusesABufferOthersHold) {
    const int32_t b = CallInt("buffer_create", {I(4), I(kBufferFixed), I(1)});
    GetBuffer(b)->refCount = 2;
    EXPECT_EQ(Raised("buffer_delete", {I(b)}), "Cannot delete buffer, it's in use by 2 others");
    ASSERT_NE(GetBuffer(b), nullptr);
    // FreeBufferSlot empties the slot even though refCount is still 2; only buffer_delete looks at
    // the count and refuses.
    FreeBufferSlot(b);  // the holder's own release
    EXPECT_EQ(GetBuffer(b), nullptr);
}

TEST_F(BufferTest, TypedReadsWritesAndTheirFailures) {
    const int32_t fixed = CallInt("buffer_create", {I(6), I(kBufferFixed), I(1)});
    EXPECT_EQ(CallInt("buffer_write", {I(fixed), I(kBufferU32), D(4294967295.0)}), 0);
    // The first U32 filled bytes 0 to 3 of 6. A second needs four bytes and two are left, so it
    // returns -2 and the cursor stays at 4.
    EXPECT_EQ(CallInt("buffer_write", {I(fixed), I(kBufferU32), I(1)}), -2);
    EXPECT_EQ(CallInt("buffer_tell", {I(fixed)}), 4);
    EXPECT_EQ(CallInt("buffer_write", {I(fixed), I(20), I(1)}), -1);
    EXPECT_EQ(CallReal("buffer_peek", {I(fixed), I(0), I(kBufferU32)}), 2147483648.0);
    // Bytes 3 to 6 would be needed and the last is 5. Peek answers undefined here, while a
    // buffer_read past the end raises.
    EXPECT_EQ(Call("buffer_peek", {I(fixed), I(3), I(kBufferU32)}), kUndefined);
    Call("buffer_seek", {I(fixed), I(kBufferSeekStart), I(6)});
    EXPECT_EQ(Raised("buffer_read", {I(fixed), I(kBufferU8)}), "Attempting to read from outside the buffer, returning 0");
    Call("buffer_seek", {I(fixed), I(kBufferSeekStart), I(0)});
    // With the cursor back at 0 there is data to read, so the type alone decides: 0 gives
    // undefined and 14 raises.
    EXPECT_EQ(Call("buffer_read", {I(fixed), I(0)}), kUndefined);
    EXPECT_EQ(Raised("buffer_read", {I(fixed), I(14)}), "Attempting to read from outside the buffer, returning 0");

    const int32_t fast = CallInt("buffer_create", {I(2), I(kBufferFast), I(1)});
    // One byte would fit, so the -4 comes from using S8 on a fast buffer, not from lack of room.
    EXPECT_EQ(CallInt("buffer_write", {I(fast), I(kBufferS8), I(1)}), -4);
    EXPECT_EQ(Raised("buffer_read", {I(fast), I(kBufferS8)}), "Attempting to read from outside the buffer, returning 0");
    // Past the end a fast buffer peeks as 0, unlike the undefined of the fixed buffer above.
    EXPECT_EQ(CallReal("buffer_peek", {I(fast), I(9), I(kBufferU8)}), 0);

    // Starts at one byte so that the writes must grow it. The values carry no type marks that the
    // reads check, so they are read back in the order and with the types they were written.
    const int32_t grow = CallInt("buffer_create", {I(1), I(kBufferGrow), I(1)});
    Call("buffer_write", {I(grow), I(kBufferString), S("héllo")});
    Call("buffer_write", {I(grow), I(kBufferU64), BoxInt64(3000000000)});
    Call("buffer_write", {I(grow), I(kBufferF64), D(-0.25)});
    Call("buffer_seek", {I(grow), I(kBufferSeekStart), I(0)});
    EXPECT_EQ(CallText("buffer_read", {I(grow), I(kBufferString)}), "héllo");
    EXPECT_EQ(ArgToInt64(Call("buffer_read", {I(grow), I(kBufferU64)})), 3000000000);
    EXPECT_EQ(CallReal("buffer_read", {I(grow), I(kBufferF64)}), -0.25);
}

}  // namespace
}  // namespace tw::buftest

namespace tw::buftest {
namespace {

TEST_F(BufferTest, AnEventGivenABufferDeletesItOnceDelivered) {
    const int32_t held = CreateBuffer(4, kBufferFixed, 1);
    const int32_t given = CreateBuffer(4, kBufferFixed, 1);
    // Stands for another user of the buffer; `given` keeps the count it was created with.
    GetBuffer(held)->refCount = 1;
    AsyncEventQueue queue;
    queue.Add(std::make_unique<AsyncEvent>(73, kNull, given));
    queue.Add(std::make_unique<AsyncEvent>(73, kNull, held));
    // Adding the event must leave the buffer alone, since handlers may still read it; it goes only
    // when Process has delivered the event.
    EXPECT_NE(GetBuffer(given), nullptr);
    queue.Process(nullptr);
    EXPECT_EQ(GetBuffer(given), nullptr);
    EXPECT_NE(GetBuffer(held), nullptr);  // still held by another user
    GetBuffer(held)->refCount = 0;
}

}  // namespace
}  // namespace tw::buftest
