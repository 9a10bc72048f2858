// The instance built-ins without a room: their names and order, the wrapper's texts and what each
// does when no room is current. Their work inside a room is checked by the instance games.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

// Reduces a built-in call to three strings, so a table row can state the whole expected outcome as
// text. GoogleTest builds a new fixture for each test, so errors_ is constructed before the test
// body runs and destroyed after it.
class InstanceBuiltins : public testing::Test {
protected:
    // The printed text, the raised error ("" when none; the expected one is a part of it) and the
    // result's text.
    struct Outcome {
        // The member order matters: the case table fills this struct by position, as printed text,
        // raised error, result.
        std::string printed;
        std::string raised;
        std::string result;
    };
    // Takes the arguments by value, so moving them on leaves the caller's table untouched. Without
    // a self argument the built-in runs with undefined as self. Only int32, bool and undefined
    // results are turned into text; a result of another kind leaves the string empty, so a case
    // expecting such a value needs a new branch here.
    static Outcome Call(const char* name, std::vector<twval> args, twval self = kUndefined) {
        CallOutcome call = CallCapturing(name, std::move(args), self);
        Outcome outcome{std::move(call.printed), std::move(call.raised), ""};
        // After an error the result is not read and stays "", which is why the raising cases list
        // an empty third string.
        if (!outcome.raised.empty()) return outcome;
        const twval r = call.result;
        if (ValueIsInt32(r))
            outcome.result = std::to_string(ValueInt32(r));
        else if (ValueIsBool(r))
            outcome.result = r == kTrue ? "true" : "false";
        else if (r == kUndefined)
            outcome.result = "undefined";
        return outcome;
    }

private:
    RecordErrors errors_;
};

TEST(InstanceModule, DefinesItsNamesInOrder) {
    const std::vector<std::string> expected = {
        "instance_count",
        "instance_id",
        "instance_create_layer",
        "instance_create_depth",
        "instance_destroy",
        "instance_exists",
        "instance_change",
        "instance_copy",
        "instance_find",
        "instance_furthest",
        "instance_nearest",
        "instance_number",
        "instance_id_get",
        "instance_place",
        "instance_place_list",
        "instance_position",
        "instance_position_list",
        "instance_activate_all",
        "instance_activate_object",
        "instance_activate_region",
        "instance_activate_layer",
        "instance_deactivate_all",
        "instance_deactivate_object",
        "instance_deactivate_region",
        "instance_deactivate_layer",
    };
    std::vector<std::string> names;
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) {
        const char* name = AtomName(atom);
        // The length 9 covers "instance_" with its underscore, so a global such as "instances" is
        // not collected. The null test must come first, because strncmp may not be given a null
        // pointer.
        if (name && std::strncmp(name, "instance_", 9) == 0) names.push_back(name);
    }
    // Comparing whole vectors checks order and completeness together: a missing, moved or
    // additional global with this prefix fails the test.
    EXPECT_EQ(names, expected);
}

TEST_F(InstanceBuiltins, ArgumentsAndNoRoom) {
    // One bare object serves as self for most cases.
    VXObjectBase* plain = NewBareObject();
    struct Case {
        const char* name;
        std::vector<twval> args;
        twval self;
        Outcome expected;
    };
    // The selector decides the outcome even without a room: instance_number gives 0 for -3, but
    // raises a type error for -1 when self is this bare object. The calls that would return an
    // instance give -4 instead.
    const std::vector<Case> cases = {
        {"instance_create_layer",
         {BoxInt32(0), BoxInt32(0), BoxCString("L")},
         kUndefined,
         {"", "at least 4 arguments required in call to 'instance_create_layer', got 3", ""}},
        {"instance_create_depth",
         {BoxCString("a"), BoxInt32(0), BoxInt32(0), BoxInt32(0)},
         kUndefined,
         {"", "argument 'x' was invalid in call to 'instance_create_depth'", ""}},
        // Without a room nothing is created, whatever the other arguments.
        {"instance_create_layer", {BoxInt32(0), BoxInt32(0), BoxCString("L"), BoxInt32(3)}, kUndefined, {"", "", "-4"}},
        {"instance_create_depth", {BoxInt32(0), BoxInt32(0), BoxInt32(0), BoxInt32(3)}, kUndefined, {"", "", "-4"}},
        {"instance_number", {BoxInt32(-3)}, BoxObject(plain), {"", "", "0"}},
        {"instance_number", {BoxInt32(-1)}, BoxObject(plain), {"", "5:type error", ""}},
        {"instance_exists", {BoxInt32(-4)}, BoxObject(plain), {"", "", "false"}},
        {"instance_exists", {BoxInt32(-3)}, BoxObject(plain), {"", "", "false"}},
        {"instance_find", {BoxInt32(-3), BoxInt32(0)}, BoxObject(plain), {"", "", "-4"}},
        {"instance_nearest", {BoxInt32(0), BoxInt32(0), BoxInt32(-3)}, kUndefined, {"", "", "-4"}},
        {"instance_id_get", {BoxInt32(0)}, BoxObject(plain), {"", "", "-4"}},
        {"instance_copy", {BoxBool(true)}, BoxObject(plain), {"", "5:type error", ""}},
        {"instance_change", {BoxInt32(0), BoxBool(true)}, BoxObject(plain), {"", "5:type error", ""}},
        {"instance_destroy", {}, BoxObject(plain), {"", "", "undefined"}},
        {"instance_activate_layer", {BoxCString("L")}, BoxObject(plain), {"", "", "undefined"}},
        {"instance_deactivate_all", {BoxBool(true)}, BoxObject(plain), {"", "", "undefined"}},
    };
    // The checks in this loop are EXPECT, not ASSERT, so one failing case does not hide those
    // after it.
    for (const Case& c : cases) {
        const Outcome got = Call(c.name, c.args, c.self);
        EXPECT_EQ(got.printed, c.expected.printed) << c.name;
        // An empty expectation needs its own exact comparison, since find("") succeeds at position
        // 0 in any string and would let an unexpected error pass.
        if (c.expected.raised.empty())
            EXPECT_EQ(got.raised, "") << c.name;
        else
            EXPECT_NE(got.raised.find(c.expected.raised), std::string::npos) << c.name << ": " << got.raised;
        EXPECT_EQ(got.result, c.expected.result) << c.name;
    }
}

TEST_F(InstanceBuiltins, InstanceCountReadsMinusOneWithoutARoom) {
    VXObjectBase* global = CurrentThread().globalObject;
    // instance_count is read as a property through the object's ops table, with the global object
    // also passed as the receiver, rather than called like the functions above.
    const twval count = global->ops->get(global, InternAtom("instance_count"), BoxObject(global), nullptr);
    // Stops the test here if the value is not an int32, so ValueInt32 below reads only a value of
    // that kind.
    ASSERT_TRUE(ValueIsInt32(count));
    EXPECT_EQ(ValueInt32(count), -1);
}

}  // namespace
