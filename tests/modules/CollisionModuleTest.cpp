// The collision module's registration: its instance variables in order on the instance prototype.
// Their work inside a room is checked by the collision games (tests/modules/collision/games).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/Value.h"

using namespace tw;

namespace {

// The object's own keys that are among `names`, in the object's order.
std::vector<std::string> KeysAmong(VXObjectBase* object, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (uint32_t atom : object->OwnAtoms()) {
        const char* name = AtomName(atom);
        if (name && std::find(names.begin(), names.end(), name) != names.end()) found.push_back(name);
    }
    return found;
}

TEST(CollisionModule, DefinesTheNineteenVariablesInOrder) {
    VXObjectBase* prototype = ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName("[[TWObject]]"));
    ASSERT_NE(prototype, nullptr);
    const std::vector<std::string> expected = {
        "gravity",       "gravity_direction", "solid",      "speed",
        "direction",     "friction",          "hspeed",     "vspeed",
        "path_index",    "path_position",     "path_positionprevious",
        "path_speed",    "path_scale",        "path_orientation",
        "path_endaction", "bbox_left",        "bbox_top",   "bbox_right",
        "bbox_bottom",
    };
    EXPECT_EQ(KeysAmong(prototype, expected), expected);
}

}  // namespace
