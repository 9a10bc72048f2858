/*
 * Checks how priority queues select, change, remove and copy their values, calling the ds_priority
 * built-ins by name. Tests build their queues with NewPriority or ds_priority_create and pass the
 * returned handle as the first argument of later calls. Order of adding matters throughout: among
 * equal priorities or equal values, the earliest entry is the one expected to be found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DsTestCalls.h"

namespace tw::dstest {
namespace {

// Adds the {value, priority} pairs in the order listed, which the tests of ties rely on.
twval NewPriority(std::vector<std::pair<twval, twval>> entries) {
    const twval p = Call("ds_priority_create");
    for (const auto& [value, priority] : entries) Call("ds_priority_add", {p, value, priority});
    return p;
}

TEST(DsPriority, TheEarliestOfEqualPrioritiesIsTakenFirst) {
    const twval p = NewPriority({{Str("a"), Num(5)}, {Str("b"), Num(1)}, {Str("c"), Num(1)}, {Str("d"), Num(9)}});
    EXPECT_EQ(Text(Call("ds_priority_find_min", {p})), "b");
    EXPECT_EQ(Text(Call("ds_priority_delete_min", {p})), "b");
    // b and c tie at 1, so c follows once b is gone. Taking d (9) from the other end then leaves a
    // alone.
    EXPECT_EQ(Text(Call("ds_priority_delete_min", {p})), "c");
    EXPECT_EQ(Text(Call("ds_priority_find_max", {p})), "d");
    EXPECT_EQ(Text(Call("ds_priority_delete_max", {p})), "d");
    EXPECT_EQ(CallNumber("ds_priority_size", {p}), 1);
}

// min and max are the texts of the values expected from the two finds; both name the same value
// when all priorities tie.
struct SelectionCase {
    const char* what;
    std::vector<std::pair<twval, twval>> entries;
    const char* min;
    const char* max;
};

TEST(DsPriority, SelectionOrdersPrioritiesAsStoredValuesCompare) {
    // In the first case 5 + 1e-9 is the larger double, yet "first" is also the maximum: a later
    // entry must exceed the best so far by more than the epsilon to replace it.
    const std::vector<SelectionCase> cases = {
        {"priorities within the ds epsilon are equal: the earlier wins",
         {{Str("first"), Num(5)}, {Str("second"), Num(5 + 1e-9)}},
         "first",
         "first"},
        {"string priorities order by their bytes",
         {{Str("late"), Str("banana")}, {Str("early"), Str("apple")}},
         "early",
         "late"},
        {"an int32 and a real priority compare as numbers",
         {{Str("two"), BoxInt32(2)}, {Str("one"), Num(1.5)}, {Str("three"), Num(3)}},
         "one",
         "three"},
    };
    for (const SelectionCase& c : cases) {
        const twval p = NewPriority(c.entries);
        EXPECT_EQ(Text(Call("ds_priority_find_min", {p})), c.min) << c.what;
        EXPECT_EQ(Text(Call("ds_priority_find_max", {p})), c.max) << c.what;
    }
}

TEST(DsPriority, ChangeFindAndDeleteActOnTheFirstEqualValue) {
    const twval p = NewPriority({{Str("v"), Num(3)}, {Str("v"), Num(7)}, {Str("w"), Num(5)}});
    // Only the first v changes, from 3 to 1. Deleting v then removes that entry, and the second v,
    // still at 7, answers the next find.
    Call("ds_priority_change_priority", {p, Str("v"), Num(1)});
    EXPECT_EQ(Call("ds_priority_find_priority", {p, Str("v")}), Num(1));
    Call("ds_priority_delete_value", {p, Str("v")});
    EXPECT_EQ(Call("ds_priority_find_priority", {p, Str("v")}), Num(7));
    // Changing or deleting an absent value does nothing; in particular the change does not add it,
    // so the size stays 2.
    Call("ds_priority_delete_value", {p, Str("absent")});
    Call("ds_priority_change_priority", {p, Str("absent"), Num(0)});
    EXPECT_EQ(CallNumber("ds_priority_size", {p}), 2);
    EXPECT_EQ(Call("ds_priority_find_priority", {p, Str("absent")}), kUndefined);
    // Removal keeps the order of the rest: w, added after the second v, stays behind it.
    EXPECT_EQ(Text(Call("ds_priority_find_max", {p})), "v");
}

TEST(DsPriority, AnEmptyQueueFindsUndefinedAndDeletesZero) {
    const twval p = Call("ds_priority_create");
    EXPECT_EQ(Call("ds_priority_find_min", {p}), kUndefined);
    EXPECT_EQ(Call("ds_priority_find_max", {p}), kUndefined);
    // Deleting from an empty queue gives the number 0, unlike the finds, so a script cannot tell
    // it from a stored 0.
    EXPECT_EQ(Call("ds_priority_delete_min", {p}), Num(0));
    EXPECT_EQ(Call("ds_priority_delete_max", {p}), Num(0));
    EXPECT_EQ(Call("ds_priority_empty", {p}), kTrue);
}

TEST(DsPriority, CopyTakesEveryPairAndACopyOntoItselfKeepsThem) {
    const twval a = NewPriority({{Str("x"), Num(2)}, {Str("y"), Num(1)}});
    const twval b = NewPriority({{Str("z"), Num(0)}});
    // The destination comes first. Its old z is replaced, not kept: the size is 2, not 3.
    Call("ds_priority_copy", {b, a});
    EXPECT_EQ(CallNumber("ds_priority_size", {b}), 2);
    EXPECT_EQ(Text(Call("ds_priority_find_min", {b})), "y");
    // Source and destination are one queue here; emptying the destination before reading the
    // source would lose both pairs.
    Call("ds_priority_copy", {a, a});
    EXPECT_EQ(CallNumber("ds_priority_size", {a}), 2);
    Call("ds_priority_clear", {a});
    EXPECT_EQ(Call("ds_priority_empty", {a}), kTrue);
}

}  // namespace
}  // namespace tw::dstest
