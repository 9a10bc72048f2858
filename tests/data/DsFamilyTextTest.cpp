/*
 * Tests the hex texts that stacks, queues, priority queues and grids write and read back. Small
 * helpers turn a structure's stored state into a short string, so one comparison covers values,
 * order and counters. The tests pin the written layout, read current and legacy texts with good
 * and bad counts, offer texts of the wrong kind, and send every kind of value through a write and
 * a read. The last test feeds damaged texts to all four readers and then works on whatever they
 * left behind.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DsTestCalls.h"
#include "base/Well512.h"
#include "data/DsGrid.h"
#include "data/DsPriority.h"
#include "data/DsQueue.h"
#include "data/DsStack.h"

namespace tw::dstest {
namespace {

// The values of a stack from the bottom up, as text: numbers as numbers, strings quoted, "u" for
// undefined.
std::string Show(const twval& v) {
    // Quotes keep the string '1' apart from the number 1. Number kinds are not kept apart: a
    // double 1 and a 32-bit 1 both show as 1, so comparisons through this helper cover the value
    // and not its numeric type.
    if (v == kUndefined) return "u";
    if (ValueIsString(v)) return "'" + Text(v) + "'";
    if (ValueIsDouble(v)) return fmt::format("{}", ValueDouble(v));
    return Text(v);
}

// Each value is followed by a space, the last one too, so expected strings such as "1 'ab' " end
// in one.
std::string StackValues(twval s) {
    std::string out;
    for (const CDS_Stack::Entry& entry : ValueToDSStack(s)->Entries()) out += Show(entry.value) + " ";
    return out;
}

// Shows the raw slots and not just the waiting values: slots before the head, already dequeued,
// and slots at or past the end count appear too. "end 2 head 1: 5 6 u" therefore has one value
// waiting, the 6.
std::string QueueSlots(twval q) {
    const CDS_Queue* queue = ValueToDSQueue(q);
    std::string out = fmt::format("end {} head {}:", queue->EndCount(), queue->HeadIndex());
    for (const CDS_Queue::Entry& entry : queue->Slots()) out += " " + Show(entry.value);
    return out;
}

// Pairs are written as value@priority in stored order, not sorted by priority: 'a'@7 comes before
// 'b'@1 when it was added first.
std::string PriorityPairs(twval p) {
    std::string out;
    for (const CDS_Priority::Entry& entry : ValueToDSPriority(p)->Entries())
        out += Show(entry.value) + "@" + Show(entry.priority) + " ";
    return out;
}

// Goes row by row, while the written text goes column by column, so a reader that mixed up x and y
// would show up here. The size is printed even without cells, and HasCells guards the cell reads,
// since a grid can keep a size such as -3x5.
std::string GridCells(twval g) {
    const CDS_Grid* grid = ValueToDSGrid(g);
    std::string out = fmt::format("{}x{}:", grid->Width(), grid->Height());
    if (grid->HasCells())
        for (int32_t y = 0; y < grid->Height(); ++y)
            for (int32_t x = 0; x < grid->Width(); ++x) out += " " + Show(grid->At(x, y));
    return out;
}

TEST(DsFamilyText, EachKindWritesItsLayout) {
    const twval s = Call("ds_stack_create");
    Call("ds_stack_push", {s, Num(1), Str("ab")});
    EXPECT_EQ(Text(Call("ds_stack_write", {s})), "660000000200000001000000000000000000F03F02000000020000006162");

    // A queue filled and emptied keeps its end count, head and slots.
    const twval q = Call("ds_queue_create");
    Call("ds_queue_enqueue", {q, BoxInt32(5), BoxInt32(6)});
    Call("ds_queue_dequeue", {q});
    Call("ds_queue_dequeue", {q});
    EXPECT_EQ(Text(Call("ds_queue_write", {q})), "CA00000002000000020000000200000004000000050000000400000006000000");

    // Every priority first, then every value.
    const twval p = Call("ds_priority_create");
    Call("ds_priority_add", {p, Str("a"), BoxInt32(7)});
    Call("ds_priority_add", {p, Str("b"), BoxInt32(1)});
    EXPECT_EQ(Text(Call("ds_priority_write", {p})),
              "F60100000200000004000000070000000400000001000000020000000100000061020000000100000062");

    // Cell (x, y) holds 10x + y; the text goes column by column.
    const twval g = Call("ds_grid_create", {BoxInt32(2), BoxInt32(3)});
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 3; ++y) Call("ds_grid_set", {g, BoxInt32(x), BoxInt32(y), BoxInt32(10 * x + y)});
    EXPECT_EQ(Text(Call("ds_grid_write", {g})),
              "5A0200000200000003000000"
              "040000000000000004000000010000000400000002000000"
              "040000000A000000040000000B000000040000000C000000");
}

// One text, the function that reads it, and the state it must leave in the form the helper for
// that kind prints.
struct ReadCase {
    const char* what;
    const char* reader;
    const char* text;
    const char* contents;  // as StackValues, QueueSlots, PriorityPairs or GridCells show it
};

// Each kind accepts a current and a legacy header; the legacy texts here begin one lower, 65 for
// 66, C9 for CA, F5 for F6 and 59 for 5A. Counts in the text are claims to be bounded. A stack
// count of 3 over one value gives two undefined entries, but a negative count or 2^31 gives none.
// A queue ends up with head <= end count <= slots: head 5 with end 1 becomes head 1, and end 10
// over one slot becomes 1.
TEST(DsFamilyText, ReadersTakeBothHeadersAndBoundWhatTheTextClaims) {
    const std::vector<ReadCase> cases = {
        {"a stack round trip", "ds_stack_read", "660000000200000001000000000000000000F03F02000000020000006162",
         "1 'ab' "},
        {"lowercase hex", "ds_stack_read", "660000000100000001000000000000000000f03f", "1 "},
        {"a legacy value of kind 4 reads undefined and no payload", "ds_stack_read",
         "650000000200000004000000"
         "01000000000000000000F03F",
         "u 1 "},
        {"legacy texts hold numbers and strings", "ds_stack_read",
         "650000000200000002000000010000007801000000000000000000C03F", "'x' 0.125 "},
        {"a count past the text reads the missing values as undefined", "ds_stack_read",
         "66000000030000000400000009000000", "9 u u "},
        {"a negative count reads no value", "ds_stack_read", "66000000FFFFFFFF0400000009000000", ""},
        {"a count of 2^31 in a short text reads no value", "ds_stack_read", "6600000000000080040000000900000004000000",
         ""},
        {"a space after the header ends the text", "ds_stack_read", "66000000 0100000004000000", ""},
        {"addresses read as undefined", "ds_stack_read",
         "6600000003000000030000000011223344556677060000000011223344556677"
         "0D0000000011223344556677",
         "u u u "},
        {"a queue round trip", "ds_queue_read",
         "CA0000000200000001000000030000000400000005000000040000000600000005000000", "end 2 head 1: 5 6 u"},
        {"a legacy queue", "ds_queue_read", "C900000001000000000000000100000001000000000000000000C03F",
         "end 1 head 0: 0.125"},
        {"a head past the end count is brought to it", "ds_queue_read",
         "CA00000001000000050000000200000004000000050000000400000006000000", "end 1 head 1: 5 6"},
        {"an end count past the slots is brought to them", "ds_queue_read",
         "CA0000000A00000000000000010000000400000005000000", "end 1 head 0: 5"},
        {"negative counts make an empty queue", "ds_queue_read", "CA000000FFFFFFFFFEFFFFFFFDFFFFFF", "end 0 head 0:"},
        {"a priority round trip", "ds_priority_read",
         "F60100000200000004000000070000000400000001000000020000000100000061020000000100000062", "'a'@7 'b'@1 "},
        {"a legacy priority", "ds_priority_read", "F50100000100000001000000000000000000F03F020000000100000061",
         "'a'@1 "},
        {"a priority count past the text", "ds_priority_read", "F6010000020000000400000007000000", "u@7 u@u "},
        {"a grid round trip", "ds_grid_read", "5A020000020000000100000004000000010000000400000002000000", "2x1: 1 2"},
        {"a legacy grid", "ds_grid_read", "59020000010000000100000002000000010000007A", "1x1: 'z'"},
        {"cells past the text read as undefined", "ds_grid_read", "5A02000002000000020000000400000003000000",
         "2x2: 3 u u u"},
        {"sizes of no cells are kept as read", "ds_grid_read", "5A020000FDFFFFFF05000000", "-3x5:"},
    };
    for (const ReadCase& c : cases) {
        // Held as a std::string so that the comparisons below look at the characters and not at
        // the addresses of two literals.
        const std::string reader = c.reader;
        std::string contents;
        if (reader == "ds_stack_read") {
            const twval s = Call("ds_stack_create");
            // The old value must be gone afterwards: no expected result contains it, so a reader
            // that appended instead of replacing would fail.
            Call("ds_stack_push", {s, Str("old")});
            Call(c.reader, {s, Str(c.text)});
            contents = StackValues(s);
        } else if (reader == "ds_queue_read") {
            const twval q = Call("ds_queue_create");
            Call("ds_queue_enqueue", {q, Str("old")});
            // The third argument is given here and to ds_grid_read below, and left out in the
            // other tests, so both call forms are exercised.
            Call(c.reader, {q, Str(c.text), kTrue});
            contents = QueueSlots(q);
            // Whatever the counts said, taking everything stays inside the slots.
            while (Call("ds_queue_empty", {q}) == kFalse) Call("ds_queue_dequeue", {q});
        } else if (reader == "ds_priority_read") {
            const twval p = Call("ds_priority_create");
            Call(c.reader, {p, Str(c.text)});
            contents = PriorityPairs(p);
        } else {
            // The grid starts at 4 x 4, a size no case expects, so the size checked can only have
            // come from the text.
            const twval g = Call("ds_grid_create", {BoxInt32(4), BoxInt32(4)});
            Call(c.reader, {g, Str(c.text), kFalse});
            contents = GridCells(g);
        }
        EXPECT_EQ(contents, c.contents) << c.what;
    }
}

struct ForeignCase {
    const char* what;
    const char* text;
};

// A text of another kind, or sizes whose cells the text could not begin to hold, leave the
// structure as it was.
TEST(DsFamilyText, ForeignTextsLeaveTheStructureAlone) {
    // The first, second and fifth are texts of other kinds tested here and are offered to every
    // reader but their own. The list and map texts have a well-formed header that none of the four
    // readers may take.
    const std::vector<ForeignCase> cases = {
        {"a stack text", "6600000001000000040000000900000000"},
        {"a queue text", "CA000000000000000000000000000000"},
        {"a list text", "2E01000000000000"},
        {"a map text", "9201000000000000"},
        {"a priority text", "F601000000000000"},
        {"nothing", ""},
        {"not hex", "grid"},
    };
    for (const ForeignCase& c : cases) {
        const twval s = Call("ds_stack_create");
        const twval q = Call("ds_queue_create");
        const twval p = Call("ds_priority_create");
        // A new grid is filled with zeros, which is why an untouched one shows as "1x2: 0 0".
        const twval g = Call("ds_grid_create", {BoxInt32(1), BoxInt32(2)});
        Call("ds_stack_push", {s, Num(1)});
        Call("ds_queue_enqueue", {q, Num(1)});
        Call("ds_priority_add", {p, Num(1), Num(1)});
        const std::string text = c.text;
        // The reader of the text's own kind is skipped, because it would rightly accept the text
        // and change the structure. The grid reader needs no such check, since none of these texts
        // is a grid's.
        if (text.rfind("66", 0) != 0) Call("ds_stack_read", {s, Str(c.text)});
        if (text.rfind("CA", 0) != 0) Call("ds_queue_read", {q, Str(c.text)});
        if (text.rfind("F6", 0) != 0) Call("ds_priority_read", {p, Str(c.text)});
        Call("ds_grid_read", {g, Str(c.text)});
        EXPECT_EQ(StackValues(s), "1 ") << c.what;
        EXPECT_EQ(QueueSlots(q), "end 1 head 0: 1") << c.what;
        EXPECT_EQ(PriorityPairs(p), "1@1 ") << c.what;
        EXPECT_EQ(GridCells(g), "1x2: 0 0") << c.what;
    }
    // 65536 x 65536 cells (0 as a 32-bit product) and 2000 x 2000 cells in a text of a few bytes.
    for (const char* text : {"5A0200000000010000000100", "5A020000D0070000D00700000400000004000000"}) {
        const twval g = Call("ds_grid_create", {BoxInt32(1), BoxInt32(2)});
        // Called on the grid directly so that the refusal itself can be seen in the return value.
        // The cell count must be worked out in more than 32 bits: with the product wrapped to 0,
        // the first text would seem to need no cells at all and pass the size check.
        EXPECT_FALSE(ValueToDSGrid(g)->Read(text)) << text;
        EXPECT_EQ(GridCells(g), "1x2: 0 0") << text;
    }
}

TEST(DsFamilyText, EveryKindRoundTripsItsValues) {
    // Covers a fraction, strings, a negative 32-bit value, undefined, and 2^40, which a 32-bit
    // field could not hold.
    const std::vector<twval> values = {Num(-2.5),  Str("text"), BoxInt32(-7), BoxInt64(int64_t{1} << 40),
                                       kUndefined, Str("")};
    const twval s = Call("ds_stack_create");
    const twval q = Call("ds_queue_create");
    const twval p = Call("ds_priority_create");
    const twval g = Call("ds_grid_create", {BoxInt32(3), BoxInt32(2)});
    for (size_t i = 0; i < values.size(); ++i) {
        Call("ds_stack_push", {s, values[i]});
        Call("ds_queue_enqueue", {q, values[i]});
        // Priorities take the same list backwards, so each kind of value is also written as a
        // priority: round 0 pairs the first value with the last, round 5 the last with the first.
        Call("ds_priority_add", {p, values[i], values[values.size() - 1 - i]});
        // Six values fill the 3 x 2 grid exactly, row by row: i = 4 goes to x = 1, y = 1.
        Call("ds_grid_set",
             {g, BoxInt32(static_cast<int32_t>(i % 3)), BoxInt32(static_cast<int32_t>(i / 3)), values[i]});
    }
    // Moves the head to 1, so the round trip has to carry the head and the used slot along, not
    // just the values still waiting.
    Call("ds_queue_dequeue", {q});
    const twval s2 = Call("ds_stack_create");
    const twval q2 = Call("ds_queue_create");
    const twval p2 = Call("ds_priority_create");
    // Smaller than the grid that was written, so the read has to resize it to 3 x 2 before the
    // cells fit.
    const twval g2 = Call("ds_grid_create", {BoxInt32(1), BoxInt32(1)});
    Call("ds_stack_read", {s2, Call("ds_stack_write", {s})});
    Call("ds_queue_read", {q2, Call("ds_queue_write", {q})});
    Call("ds_priority_read", {p2, Call("ds_priority_write", {p})});
    Call("ds_grid_read", {g2, Call("ds_grid_write", {g})});
    EXPECT_EQ(StackValues(s2), StackValues(s));
    EXPECT_EQ(QueueSlots(q2), QueueSlots(q));
    EXPECT_EQ(PriorityPairs(p2), PriorityPairs(p));
    EXPECT_EQ(GridCells(g2), GridCells(g));
    // Booleans come back as the numbers they stand for.
    const twval b = Call("ds_stack_create");
    Call("ds_stack_push", {b, kTrue, kFalse});
    // The write is an argument of the read, so the text is complete before the same stack is
    // overwritten. Two values afterwards, not four, show that the contents were replaced.
    Call("ds_stack_read", {b, Call("ds_stack_write", {b})});
    EXPECT_EQ(StackValues(b), "1 0 ");
}

// Damaged texts, read under AddressSanitizer: truncated, with flipped hex digits, or random. Each
// reader must stay inside the text, and the structure it leaves must work in full.
TEST(DsFamilyText, DamagedTextsNeverLeadOutsideTheTextOrTheStructure) {
    const twval s = Call("ds_stack_create");
    const twval q = Call("ds_queue_create");
    const twval p = Call("ds_priority_create");
    const twval g = Call("ds_grid_create", {BoxInt32(3), BoxInt32(2)});
    Call("ds_stack_push", {s, Num(1), Str("two"), BoxInt32(3), BoxInt64(4), kNull});
    Call("ds_queue_enqueue", {q, Str("a"), Num(2), kTrue, Str("dd")});
    // Leaves the queue with a head other than 0, so that damage to the seed also hits a head field
    // that matters.
    Call("ds_queue_dequeue", {q});
    Call("ds_priority_add", {p, Str("x"), Num(1)});
    Call("ds_priority_add", {p, Num(2), Str("y")});
    Call("ds_grid_set", {g, BoxInt32(2), BoxInt32(1), Str("cell")});
    // One valid text for each kind. They are damaged below, and each result goes to all four
    // readers, so most calls also test the refusal of a foreign kind.
    const std::vector<std::string> seeds = {Text(Call("ds_stack_write", {s})), Text(Call("ds_queue_write", {q})),
                                            Text(Call("ds_priority_write", {p})), Text(Call("ds_grid_write", {g}))};

    // These four live through the whole test. Each read therefore starts from what the previous
    // damaged text left, and a broken state would surface in later rounds too.
    CDS_Stack* stack = CDS_Stack::Create();
    CDS_Queue* queue = CDS_Queue::Create();
    CDS_Priority* priority = CDS_Priority::Create();
    CDS_Grid* grid = CDS_Grid::Create(2, 2);
    // Offers one text to every reader, then uses each structure whether or not its reader accepted
    // the text. There are few assertions to make here: the test passes if nothing touches memory
    // outside its bounds.
    auto readAll = [&](const std::string& text) {
        stack->Read(text.c_str());
        queue->Read(text.c_str());
        priority->Read(text.c_str());
        grid->Read(text.c_str());
        // Long structures (counts cut to what the text held, or to the values kept missing) are
        // only read: writing them costs time and shows nothing the short ones do not.
        if (stack->Size() < 64) stack->Write();
        // Bounded by the slots and not by the values waiting, because a written queue includes its
        // used slots, and an empty queue can still have many.
        if (queue->Slots().size() < 64) queue->Write();
        if (priority->Size() < 64) priority->Write();
        // Multiplied in 64 bits because both sizes come from the text and their 32-bit product
        // could overflow. A size without cells, such as -3 x 5, gives -15 and is written as well.
        if (int64_t{grid->Width()} * grid->Height() < 64) grid->Write();
        while (!queue->Empty()) queue->Dequeue();
        // Neither call is preceded by an emptiness check, so both have to cope with a priority
        // queue that holds nothing.
        priority->FindMax();
        priority->DeleteMin();
        // The arguments from here on are fixed and not fitted to the size just read. Column 0 may
        // not exist in a grid without cells.
        grid->Sort(0, true);
        // The region asks for far more than any of these grids holds; ClampRegion must cut it down
        // before RegionMean walks over it.
        grid->RegionMean(grid->ClampRegion(0, 0, 1 << 30, 1 << 30));
        grid->DiskMean(CDS_Grid::Disk{1, 1, 3});
        // The grid is its own source, and the region is put back one cell further along each axis,
        // so source and target overlap and can both run past the edges.
        grid->OpGridRegion(DsGridOp::kSet, *grid, 0, 0, 5, 5, 1, 1);
        // Writes the last cell to show that the storage matches the reported size. Without the
        // guard, a width of -3 would make the column -4.
        if (grid->HasCells()) grid->Store(grid->Width() - 1, grid->Height() - 1, Num(0));
    };

    Well512State random;
    // A fixed seed makes every run produce the same damaged texts, so a failure can be repeated.
    Well512Seed(random, 54);
    const char* digits = "0123456789ABCDEF";
    for (const std::string& seed : seeds) {
        // Cuts at every length from nothing to the whole text, the full length included. Odd
        // lengths end in the middle of a byte, which takes two digits.
        for (size_t cut = 0; cut <= seed.size(); ++cut) readAll(seed.substr(0, cut));
        for (int round = 0; round < 100; ++round) {
            std::string damaged = seed;
            // Overwrites one to four digits. A digit can be hit twice or replaced by itself, so
            // some rounds do less damage than the count suggests.
            for (int flips = 1 + static_cast<int>(Well512Random(random) % 4); flips > 0; --flips)
                damaged[Well512Random(random) % damaged.size()] = digits[Well512Random(random) % 16];
            readAll(damaged);
        }
    }
    // Keeping the first eight digits, the header, gets the text past the check of its kind, so the
    // random part reaches the code that reads counts and values.
    for (int round = 0; round < 100; ++round) {
        // A kind's header, then random digits, now and then a character that is no digit.
        std::string text = seeds[Well512Random(random) % seeds.size()].substr(0, 8);
        // Adds 0 to 79 characters, about one in fifty of them a 'z', so odd lengths and a stop at
        // a character that is not hex both occur.
        for (uint32_t n = Well512Random(random) % 80; n > 0; --n)
            text += Well512Random(random) % 50 ? digits[Well512Random(random) % 16] : 'z';
        readAll(text);
    }
}

}  // namespace
}  // namespace tw::dstest
