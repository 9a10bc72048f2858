/*
 * Checks the order in which built-in names sit on two shared objects, the prototype stored under
 * "[[TWObject]]" and the global object. Each test lists the object's own keys, keeps those it
 * expects and compares them with the expected sequence. Unrelated names may therefore stand
 * anywhere between them without failing a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/ThreadContext.h"
#include "twvm/Value.h"

using namespace tw;

namespace {

// Keeps the order that OwnAtoms gives, on which both tests depend. Each atom must have a name, as
// a std::string cannot be built from a null pointer.
std::vector<std::string> OwnKeys(VXObjectBase* object) {
    std::vector<std::string> names;
    for (uint32_t atom : object->OwnAtoms()) names.push_back(AtomName(atom));
    return names;
}

// Object wrappers copy the prototype's properties in this order, and scripts list them so.
TEST(ObjectModule, DefinesTheInstanceVariablesInOrderWithToStringLast) {
    // The lookup can yield null, so the assertion below has to come before OwnKeys dereferences
    // the pointer.
    VXObjectBase* prototype = ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName("[[TWObject]]"));
    ASSERT_NE(prototype, nullptr);
    // The collision module's init comes first in the master and puts the motion variables there.
    const std::vector<std::string> expected = {
        "gravity", "gravity_direction", "speed", "direction", "friction", "hspeed", "vspeed", "path_index",
        "path_position", "path_positionprevious", "path_speed", "path_scale", "path_orientation", "path_endaction",
        "id",     "x",          "y",        "xprevious",   "yprevious", "xstart",
        "ystart", "image_xscale", "image_yscale", "image_angle", "visible", "persistent",
        "in_sequence", "layer", "depth", "object_index", "toString"};
    // Other modules define their variables on the same object, before and after these.
    std::vector<std::string> found;
    // The loop runs over the object's keys, not the expected list, so found keeps the object's
    // order. If "y" were defined before "x", found would hold them that way and differ.
    for (const std::string& k : OwnKeys(prototype))
        if (std::find(expected.begin(), expected.end(), k) != expected.end()) found.push_back(k);
    EXPECT_EQ(found, expected);
}

TEST(ObjectModule, DefinesTheEventStateVariablesBeforeTheFunctions) {
    const std::vector<std::string> keys = OwnKeys(CurrentThread().globalObject);
    const std::vector<std::string> expected = {
        "event_action",         "event_number",     "event_object",          "event_type",
        "object_exists",        "object_get_name",  "object_get_sprite",     "object_get_mask",
        "object_get_parent",    "object_get_persistent", "object_get_visible", "object_get_solid",
        "object_get_physics",   "object_is_ancestor", "object_set_sprite",   "object_set_mask",
        "object_set_persistent", "object_set_visible", "object_set_solid",   "event_perform",
        "event_perform_object", "event_user",       "event_inherited"};
    std::vector<std::string> found;
    // The outer loop must stay on keys: with the loops swapped, found would follow the expected
    // list and the order would go unchecked.
    for (const std::string& k : keys)
        for (const std::string& e : expected)
            if (k == e) found.push_back(k);
    // A name missing from the global object leaves found shorter, so this also checks presence.
    EXPECT_EQ(found, expected);
}

}  // namespace
