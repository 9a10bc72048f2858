/*
 * Runs the script-level stack and queue calls through the twvm function lookup and compares what
 * they return. The stack tests use results alone, while the queue tests also reach through QueueOf
 * into the CDS_Queue to see its slots and head index, since compaction does not show in results.
 * Each test makes its own handles and uses no others, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DsTestCalls.h"
#include "data/DsQueue.h"
#include "data/DsStack.h"

namespace tw::dstest {
namespace {

TEST(DsStack, PushesInArgumentOrderAndPopsLastFirst) {
    const twval s = Call("ds_stack_create");
    Call("ds_stack_push", {s, Num(1), Num(2), Num(3)});
    // A call with the handle alone must leave the size at 3, not push an undefined entry.
    Call("ds_stack_push", {s});  // nothing to push
    EXPECT_EQ(CallNumber("ds_stack_size", {s}), 3);
    EXPECT_EQ(Call("ds_stack_top", {s}), Num(3));
    for (double expected : {3, 2, 1}) EXPECT_EQ(Call("ds_stack_pop", {s}), Num(expected));
    EXPECT_EQ(Call("ds_stack_pop", {s}), kUndefined);
    EXPECT_EQ(Call("ds_stack_top", {s}), kUndefined);
    EXPECT_EQ(CallNumber("ds_stack_size", {s}), 0);
    EXPECT_EQ(Call("ds_stack_empty", {s}), kTrue);
}

TEST(DsStack, CopyTakesTheSourceAndACopyOntoItselfKeepsTheEntries) {
    const twval a = Call("ds_stack_create");
    const twval b = Call("ds_stack_create");
    Call("ds_stack_push", {a, Str("x"), Str("y")});
    Call("ds_stack_push", {b, Num(9)});
    // The 9 already in b has to go: the size afterwards is 2, not 3.
    Call("ds_stack_copy", {b, a});
    EXPECT_EQ(CallNumber("ds_stack_size", {b}), 2);
    EXPECT_EQ(Text(Call("ds_stack_pop", {b})), "y");
    EXPECT_EQ(CallNumber("ds_stack_size", {a}), 2);  // the source stays

    // A copy that emptied the target before reading the source would lose both entries here.
    Call("ds_stack_copy", {a, a});
    EXPECT_EQ(CallNumber("ds_stack_size", {a}), 2);
    EXPECT_EQ(Text(Call("ds_stack_top", {a})), "y");
    Call("ds_stack_clear", {a});
    EXPECT_EQ(Call("ds_stack_empty", {a}), kTrue);
}

CDS_Queue* QueueOf(twval q) { return ValueToDSQueue(q); }

TEST(DsQueue, FortyInTwentyOneOutCompactsOnTheTwentyFirstAndKeepsTheOrder) {
    const twval q = Call("ds_queue_create");
    for (int i = 1; i <= 40; ++i) Call("ds_queue_enqueue", {q, Num(i)});
    for (int i = 1; i <= 20; ++i) ASSERT_EQ(Call("ds_queue_dequeue", {q}), Num(i));
    // The taken prefix stays until it is both 16 long and half of the end count.
    EXPECT_EQ(QueueOf(q)->HeadIndex(), 20);
    EXPECT_EQ(QueueOf(q)->Slots().size(), 40u);
    // This call takes 21 and drops the whole taken prefix, its own slot included: 40 - 21 = 19
    // slots stay and the head index returns to 0.
    EXPECT_EQ(Call("ds_queue_dequeue", {q}), Num(21));
    EXPECT_EQ(QueueOf(q)->HeadIndex(), 0);
    EXPECT_EQ(QueueOf(q)->Slots().size(), 19u);

    EXPECT_EQ(CallNumber("ds_queue_size", {q}), 19);
    EXPECT_EQ(Call("ds_queue_head", {q}), Num(22));
    EXPECT_EQ(Call("ds_queue_tail", {q}), Num(40));
    Call("ds_queue_enqueue", {q, Num(41)});
    EXPECT_EQ(Call("ds_queue_tail", {q}), Num(41));
    // The values 22 to 40 were moved by the compaction and 41 was added after it, so this run
    // checks the order across both.
    for (int i = 22; i <= 41; ++i) ASSERT_EQ(Call("ds_queue_dequeue", {q}), Num(i));
    EXPECT_EQ(Call("ds_queue_empty", {q}), kTrue);
    EXPECT_EQ(CallNumber("ds_queue_size", {q}), 0);
    for (const char* taker : {"ds_queue_dequeue", "ds_queue_head", "ds_queue_tail"})
        EXPECT_EQ(Call(taker, {q}), kUndefined) << taker;
}

TEST(DsQueue, EnqueueTakesEveryArgumentAndClearStartsAfresh) {
    const twval q = Call("ds_queue_create");
    Call("ds_queue_enqueue", {q, Str("a"), Str("b")});
    EXPECT_EQ(Text(Call("ds_queue_head", {q})), "a");
    EXPECT_EQ(Text(Call("ds_queue_tail", {q})), "b");
    EXPECT_EQ(CallNumber("ds_queue_size", {q}), 2);
    // One entry is taken first so that the clear meets a queue with a taken prefix; a head index
    // left at 1 would hide the 7 added next.
    Call("ds_queue_dequeue", {q});
    Call("ds_queue_clear", {q});
    EXPECT_EQ(CallNumber("ds_queue_size", {q}), 0);
    Call("ds_queue_enqueue", {q, Num(7)});
    EXPECT_EQ(Call("ds_queue_dequeue", {q}), Num(7));
    EXPECT_EQ(Call("ds_queue_empty", {q}), kTrue);
}

TEST(DsQueue, CopyTakesTheTakenPrefixAndACopyOntoItselfKeepsTheQueue) {
    const twval a = Call("ds_queue_create");
    Call("ds_queue_enqueue", {a, Num(1), Num(2), Num(3), Num(4)});
    Call("ds_queue_dequeue", {a});
    const twval b = Call("ds_queue_create");
    Call("ds_queue_enqueue", {b, Num(99)});
    Call("ds_queue_copy", {b, a});
    // The copy carries the slots as they stand: four slots with one taken, so the size is 4 - 1 =
    // 3 and the 99 is gone.
    EXPECT_EQ(QueueOf(b)->HeadIndex(), 1);
    EXPECT_EQ(QueueOf(b)->Slots().size(), 4u);
    EXPECT_EQ(CallNumber("ds_queue_size", {b}), 3);
    EXPECT_EQ(Call("ds_queue_head", {b}), Num(2));
    EXPECT_EQ(Call("ds_queue_tail", {b}), Num(4));

    Call("ds_queue_copy", {a, a});
    EXPECT_EQ(CallNumber("ds_queue_size", {a}), 3);
    EXPECT_EQ(Call("ds_queue_head", {a}), Num(2));
}

}  // namespace
}  // namespace tw::dstest
