// The collision module's registration: its built-ins in table order on the global object and its
// instance variables in order on the instance prototype; and how found instances fill a script's
// list. Their work inside a room is checked by the collision games (tests/collision/games).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "instances/Instance.h"
#include "collision/CollisionBuiltins.h"
#include "data/DsList.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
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

TEST(CollisionModule, DefinesThePlaceMoveAndCollisionTablesInOrder) {
    const std::vector<std::string> expected = {
        "place_empty",         "place_free",
        "place_meeting",       "place_snapped",
        "position_empty",      "position_meeting",
        "position_change",     "position_destroy",
        "move_contact_solid",  "move_contact_all",
        "move_bounce_solid",   "move_bounce_all",
        "move_outside_solid",  "move_outside_all",
        "move_and_collide",    "move_snap",
        "move_towards_point",  "move_random",
        "collision_point",     "collision_point_list",
        "collision_rectangle", "collision_rectangle_list",
        "collision_circle",    "collision_circle_list",
        "collision_ellipse",   "collision_ellipse_list",
        "collision_line",      "collision_line_list",
    };
    EXPECT_EQ(KeysAmong(CurrentThread().globalObject, expected), expected);
}

TEST(CollisionModule, PublishesEachFunctionsRequiredArgumentCount) {
    const struct {
        const char* name;
        double length;
    } cases[] = {
        {"place_empty", 2},         {"place_meeting", 3},        {"position_change", 4},
        {"collision_point", 5},     {"collision_point_list", 7}, {"collision_circle", 6},
        {"collision_line_list", 9}, {"collision_rectangle", 7},  {"position_destroy", 2},
    };
    for (const auto& c : cases) {
        const twval f = CurrentThread().globalObject->GetPropertyByName(c.name);
        VXObjectBase* function = ValueToObjectOrNull(f);
        ASSERT_NE(function, nullptr) << c.name;
        const twval length = function->GetPropertyByName("length");
        EXPECT_EQ(ValueIsInt32(length) ? ValueInt32(length) : ValueDouble(length), c.length) << c.name;
    }
}

TEST(CollisionModule, DefinesTheNineteenVariablesInOrder) {
    VXObjectBase* prototype = ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName("[[TWObject]]"));
    ASSERT_NE(prototype, nullptr);
    const std::vector<std::string> expected = {
        "gravity",
        "gravity_direction",
        "solid",
        "speed",
        "direction",
        "friction",
        "hspeed",
        "vspeed",
        "path_index",
        "path_position",
        "path_positionprevious",
        "path_speed",
        "path_scale",
        "path_orientation",
        "path_endaction",
        "bbox_left",
        "bbox_top",
        "bbox_right",
        "bbox_bottom",
    };
    EXPECT_EQ(KeysAmong(prototype, expected), expected);
}

// Ids go in as 64-bit integers: in the found order, or nearest first by the origin's distance, where
// ties keep the found order and a distance that is not a number comes last.
TEST(CollisionFillList, AppendsIdsInFoundOrDistanceOrder) {
    struct Spot {
        int32_t id;
        float x, y;
    };
    const Spot spots[] = {{100005, 10, 0}, {100001, NAN, 0}, {100002, 3, 4}, {100003, -4, 3}, {100004, 1, 0}};
    std::vector<CInstance*> found;
    for (const Spot& s : spots) {
        CInstance* instance = new CInstance();
        instance->id = s.id;
        instance->x = s.x;
        instance->y = s.y;
        found.push_back(instance);
    }
    auto ids = [](CDS_List* list) {
        std::vector<int64_t> out;
        for (int32_t i = 0; i < list->Size(); ++i) {
            const twval v = list->Get(i);
            EXPECT_EQ(ValueKind(v), kKindInt64);
            out.push_back(ValueKind(v) == kKindInt64 ? Int64KindValue(v) : 0);
        }
        return out;
    };
    CDS_List* list = CDS_List::Create();
    list->Add(BoxInt32(7), 0);
    Collision_FillList({}, list, 0, 0, true);
    EXPECT_EQ(list->Size(), 1);
    list->Clear();
    Collision_FillList(found, list, 0, 0, false);
    EXPECT_EQ(ids(list), (std::vector<int64_t>{100005, 100001, 100002, 100003, 100004}));
    list->Clear();
    Collision_FillList(found, list, 0, 0, true);
    EXPECT_EQ(ids(list), (std::vector<int64_t>{100004, 100002, 100003, 100005, 100001}));
    list->Clear();
    // From a point that is not a number every distance is: the found order stays.
    Collision_FillList(found, list, NAN, 0, true);
    EXPECT_EQ(ids(list), (std::vector<int64_t>{100005, 100001, 100002, 100003, 100004}));
}

}  // namespace
