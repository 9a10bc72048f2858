/*
 * Checks how the script functions for stacks, queues, priority queues and grids treat their
 * structure arguments. A table of bad calls is run one by one, and each error text must begin with
 * the expected message and contain the expected cause. A last test shows that a structure's value
 * and its wrapper object reach the same data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DsTestCalls.h"
#include "data/DsStack.h"

namespace tw::dstest {
namespace {

// One call that must fail. The start of the text is matched exactly, while the cause may stand
// anywhere in it, so wording between the two can change without breaking the case.
struct ArgumentCase {
    const char* builtin;
    std::vector<twval> args;
    const char* raised;  // the start of the error's text
    const char* cause;   // what the error carries
};

// Every family checks its structure arguments alike: the wrong kind is a TypeError, a destroyed
// structure the invalid-reference error, both reported as the argument error naming the argument.
TEST(DsFamilyArguments, WrongKindsAndDestroyedStructuresRaiseTheArgumentError) {
    // These five stay alive throughout. They serve as arguments of the wrong kind and also as the
    // valid arguments beside a bad one, so that the error can only concern the bad one.
    const twval stack = Call("ds_stack_create");
    const twval queue = Call("ds_queue_create");
    const twval priority = Call("ds_priority_create");
    const twval grid = Call("ds_grid_create", {BoxInt32(2), BoxInt32(2)});
    const twval list = Call("ds_list_create");
    const twval gone = Call("ds_stack_create");
    // The destroyed value is kept on purpose: it still has the right kind but its structure is
    // gone, which must give the invalid-reference error and not the type error. The case that
    // calls ds_stack_destroy on it is therefore a second destroy.
    Call("ds_stack_destroy", {gone});
    const twval goneGrid = Call("ds_grid_create", {BoxInt32(1), BoxInt32(1)});
    Call("ds_grid_destroy", {goneGrid});
    // The argument named is the one at fault, not simply the first: ds_priority_copy with a valid
    // destination and a grid as source names 'src', while ds_stack_copy into a destroyed stack
    // names 'dest'. A bare number such as Num(3) is no stack handle. Too few arguments give a
    // message of their own with both counts, as with ds_priority_add, which needs 3 and got 2.
    const std::vector<ArgumentCase> cases = {
        {"ds_stack_size", {queue}, "argument 'stack' was invalid in call to 'ds_stack_size'", "type error"},
        {"ds_stack_push", {Num(3), Num(1)}, "argument 'stack' was invalid in call to 'ds_stack_push'", "type error"},
        {"ds_queue_enqueue",
         {stack, Num(1)},
         "argument 'queue' was invalid in call to 'ds_queue_enqueue'",
         "type error"},
        {"ds_queue_head", {kUndefined}, "argument 'queue' was invalid in call to 'ds_queue_head'", "type error"},
        {"ds_priority_add",
         {list, Num(1), Num(2)},
         "argument 'handle' was invalid in call to 'ds_priority_add'",
         "type error"},
        {"ds_priority_copy",
         {priority, grid},
         "argument 'src' was invalid in call to 'ds_priority_copy'",
         "type error"},
        {"ds_grid_get",
         {Str("grid"), BoxInt32(0), BoxInt32(0)},
         "argument 'grid' was invalid in call to 'ds_grid_get'",
         "type error"},
        {"ds_grid_set_grid_region",
         {grid, stack, BoxInt32(0), BoxInt32(0), BoxInt32(1), BoxInt32(1), BoxInt32(0), BoxInt32(0)},
         "argument 'src' was invalid in call to 'ds_grid_set_grid_region'",
         "type error"},
        {"ds_stack_size",
         {gone},
         "argument 'stack' was invalid in call to 'ds_stack_size'",
         "Invalid reference to RuntimeObject"},
        {"ds_stack_destroy",
         {gone},
         "argument 'stack' was invalid in call to 'ds_stack_destroy'",
         "Invalid reference to RuntimeObject"},
        {"ds_stack_copy",
         {gone, stack},
         "argument 'dest' was invalid in call to 'ds_stack_copy'",
         "Invalid reference to RuntimeObject"},
        {"ds_grid_width",
         {goneGrid},
         "argument 'grid' was invalid in call to 'ds_grid_width'",
         "Invalid reference to RuntimeObject"},
        {"ds_grid_get_disk_max",
         {grid, Num(0), Num(0), Str("wide")},
         "argument 'r' was invalid in call to 'ds_grid_get_disk_max'",
         ""},
        {"ds_grid_sort", {grid, Str("first"), kTrue}, "argument 'column' was invalid in call to 'ds_grid_sort'", ""},
        {"ds_priority_add",
         {priority, Num(1)},
         "at least 3 arguments required in call to 'ds_priority_add', got 2",
         ""},
        {"ds_grid_value_disk_x",
         {grid, Num(0), Num(0), Num(1)},
         "at least 5 arguments required in call to 'ds_grid_value_disk_x', got 4",
         ""},
    };
    for (const ArgumentCase& c : cases) {
        const std::string raised = Raised(c.builtin, c.args);
        // A result of 0 from rfind with start 0 means the text begins with the expected message.
        EXPECT_EQ(raised.rfind(c.raised, 0), 0u) << c.builtin << ": " << raised;
        EXPECT_NE(raised.find(c.cause), std::string::npos) << c.builtin << ": " << raised;
    }
}

TEST(DsFamilyArguments, AStructureAndItsWrapperObjectAreInterchangeable) {
    const twval stack = Call("ds_stack_create");
    // GetWrapper is called on the structure behind the value, so the wrapper and the value lead to
    // one stack. The push goes through the wrapper and the top is read through the value, which
    // would fail if either worked on a copy.
    const twval wrapper = BoxObject(ValueToDSStack(stack)->GetWrapper());
    Call("ds_stack_push", {wrapper, Num(4)});
    EXPECT_EQ(Call("ds_stack_top", {stack}), Num(4));
    EXPECT_EQ(CallNumber("ds_stack_size", {wrapper}), 1);
}

}  // namespace
}  // namespace tw::dstest
