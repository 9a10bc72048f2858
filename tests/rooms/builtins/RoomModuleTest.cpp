// The room module over rooms made at run time: its names and their order, the room functions'
// results and fallbacks, the conversions that clamp, the room variables and room_get_info's shape.
// Rooms of a game file are covered by the rooms game.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "core/FrameTimer.h"
#include "rooms/Background.h"
#include "rooms/Layer.h"
#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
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

// Drives the room module through its script names and checks both what comes back and the room
// state behind it. The fixture makes four rooms and puts three of them in the play order, so a
// test can compare a room inside the order with one outside it. Functions go through Call and
// variables through Assign and Read. Call overwrites raised and printed, so a test has to check
// them before its next Call. The current room, the play order and a pending room change are shared
// by the whole process, and a test that alters them must leave them as they were.
twval RoomObject(CRoomTW* room) { return BoxObject(room->GetWrapperUntraced()); }

// Keeps the order of OwnAtoms, which lets the tests compare the order of the members as well as
// their presence.
std::vector<std::string> OwnNames(VXObjectBase* object) {
    std::vector<std::string> names;
    for (uint32_t atom : object->OwnAtoms()) names.push_back(AtomName(atom));
    return names;
}

// Tests reach the rooms through tableIndex or a room object and never through a fixed number,
// because the slots depend on what was added before.
class RoomBuiltins : public testing::Test {
protected:
    void SetUp() override {
        // Saved before the rooms are made, so TearDown brings back the order from before the test,
        // whatever the additions do to it.
        savedOrder_ = RoomOrder();
        for (CRoomTW*& r : rooms) r = AddNewRoom();
        RoomOrder() = {rooms[0]->tableIndex, rooms[1]->tableIndex, rooms[2]->tableIndex};  // rooms[3] is not in it
    }
    void TearDown() override {
        // A test may leave one of the rooms current, and the next test expects to start with none.
        SetCurrentRoom(nullptr);
        RoomOrder() = savedOrder_;
        // This covers the four fixture rooms. A test that makes further rooms clears their layers
        // itself.
        for (CRoomTW* r : rooms) LayerManager::ClearRoomLayers(r);
    }

    // The result, or the raised error's text in `raised`; what was printed in `printed`.
    twval Call(const char* name, std::vector<twval> args) {
        // Both texts are replaced on each call, so an empty raised afterwards means that this call
        // raised nothing, not that an older error was missed.
        CallOutcome outcome = CallCapturing(name, std::move(args));
        raised = std::move(outcome.raised);
        printed = std::move(outcome.printed);
        return outcome.result;
    }

    // Goes through the global object's named set, as a script assignment would, and keeps a script
    // error as text. Since raised is cleared first, an empty string afterwards means the
    // assignment went through. The printed text is left as the last Call set it.
    void Assign(const char* variable, twval value) {
        raised.clear();
        try {
            CurrentThread().globalObject->OpSetByName(variable, value);
        } catch (const ScriptException& e) {
            raised = RaisedText(e);
        }
    }
    // Passes the global object as both holder and receiver. A script error is not caught here and
    // would end the test.
    twval Read(const char* variable) {
        VXObjectBase* global = CurrentThread().globalObject;
        return global->ops->get(global, InternAtom(variable), BoxObject(global), nullptr);
    }

    CRoomTW* rooms[4] = {};
    std::string raised;
    std::string printed;

private:
    RecordErrors errors_;
    std::vector<int32_t> savedOrder_;
};

TEST(RoomModule, DefinesItsNamesInOrder) {
    const std::vector<std::string> expected = {
        "TWTileDraw",         "tile_rotate",          "tile_flip",
        "tile_mirror",        "tile_index_mask",      "room",
        "room_width",         "room_height",          "room_speed",
        "room_first",         "room_last",            "room_persistent",
        "room_goto",          "room_goto_next",       "room_goto_previous",
        "room_restart",       "room_next",            "room_previous",
        "room_exists",        "room_add",             "room_duplicate",
        "room_assign",        "room_instance_add",    "room_instance_clear",
        "room_get_name",      "room_set_height",      "room_set_width",
        "room_set_persistent", "room_set_view_enabled", "room_set_viewport",
        "room_get_viewport",  "room_set_camera",
        "room_get_camera",    "room_get_info",        "tile_get_empty",
        "tile_get_index",     "tile_get_flip",        "tile_get_mirror",
        "tile_get_rotate",    "tile_set_empty",       "tile_set_index",
        "tile_set_flip",      "tile_set_mirror",      "tile_set_rotate",
    };
    std::vector<std::string> names;
    // The prefix "room" takes in any global that starts with it, so a new one fails this test
    // until it is added to the list at its place. The underscore in "tile_" keeps the tilemap_ and
    // tileset_ names out.
    for (const std::string& name : OwnNames(CurrentThread().globalObject))
        if (name.starts_with("room") || name.starts_with("tile_") || name == "TWTileDraw") names.push_back(name);
    // Comparing whole vectors catches a missing name, an extra one and a changed order alike.
    EXPECT_EQ(names, expected);

    // The tilemap, tileset and tile family, with draw_tilemap and draw_tile among them and the
    // texture groups' tilesets after the layer sprites.
    const std::vector<std::string> tilemaps = {
        "layer_tilemap_get_id", "layer_tilemap_exists", "layer_tilemap_create", "layer_tilemap_destroy",
        "tilemap_tileset", "tilemap_clear", "tilemap_x", "tilemap_y", "tilemap_set", "tilemap_set_at_pixel",
        "tilemap_set_mask", "tilemap_set_global_mask", "tilemap_set_width", "tilemap_set_height", "tilemap_get_mask",
        "tilemap_get_global_mask", "tilemap_get_tileset", "tilemap_get_frame", "tilemap_get_tile_width",
        "tilemap_get_tile_height", "tilemap_get_width", "tilemap_get_height", "tilemap_get_x", "tilemap_get_y",
        "tilemap_get", "tilemap_get_at_pixel", "tilemap_get_cell_x_at_pixel", "tilemap_get_cell_y_at_pixel",
        "draw_tilemap", "tileset_get_texture", "tileset_get_uvs", "tileset_get_name", "tileset_get_info",
        "tile_get_empty", "tile_get_index", "tile_get_flip", "tile_get_mirror", "tile_get_rotate", "tile_set_empty",
        "tile_set_index", "tile_set_flip", "tile_set_mirror", "tile_set_rotate", "draw_tile",
        "layer_sprite_yscale", "texturegroup_get_tilesets",
    };
    const auto inFamily = [](const std::string& name) {
        // The longer "tile_get_" and "tile_set_" are used here instead of "tile_", which would
        // also match the constants such as tile_rotate that are missing from this list.
        for (const char* prefix : {"layer_tilemap_", "tilemap_", "tileset_", "tile_get_", "tile_set_"})
            if (name.starts_with(prefix)) return true;
        // These four are matched by their full names, since a prefix like "draw_" or "layer_"
        // would bring in functions of other families.
        return name == "draw_tilemap" || name == "draw_tile" || name == "layer_sprite_yscale" ||
               name == "texturegroup_get_tilesets";
    };
    names.clear();
    for (const std::string& name : OwnNames(CurrentThread().globalObject))
        if (inFamily(name)) names.push_back(name);
    EXPECT_EQ(names, tilemaps);

    VXObjectBase* global = CurrentThread().globalObject;
    EXPECT_EQ(ArgToInt64(global->GetPropertyByName("tile_rotate")), 0x40000000);
    // 0x7FFFF is the low 19 bits, so the largest index that passes the mask is 524287.
    EXPECT_EQ(ArgToInt64(global->GetPropertyByName("tile_index_mask")), 0x7FFFF);
    // Only the function with optional arguments publishes fewer than it takes.
    EXPECT_EQ(ArgToInt64(ValueToObjectOrNull(global->GetPropertyByName("room_get_info"))->GetPropertyByName("length")),
              1);
}

// A room object and the plain number 0 must both convert to null: the conversion goes by the type
// of the object and does not take a bare number for a tileset index.
TEST(RoomModule, TilesetsAreToldApartFromRooms) {
    CRoomTW* room = AddNewRoom();
    EXPECT_EQ(ValueToBackground(RoomObject(room)), nullptr);
    EXPECT_EQ(ValueToBackground(BoxInt32(0)), nullptr);
    EXPECT_STREQ(TypeName(CBackgroundTW::StaticTypeId()), "TWBackground");
    // Fixes the relative order of the two type ids: the room type has to keep the lower one.
    EXPECT_LT(CRoomTW::StaticTypeId(), CBackgroundTW::StaticTypeId());
}

TEST_F(RoomBuiltins, NeighboursInThePlayOrderAndTheirFallbacks) {
    struct Case {
        const char* name;
        int room;  // index into rooms
        int expected;  // index into rooms, or -1 for the int32 -1
    };
    // With the order 0, 1, 2, the room after 0 is 1 and the room after 2 is missing. Room 3 is not
    // in the order, so it has no neighbour on either side.
    const Case cases[] = {
        {"room_next", 0, 1},     {"room_next", 1, 2},     {"room_next", 2, -1},
        {"room_next", 3, -1},    {"room_previous", 0, -1}, {"room_previous", 2, 1},
        {"room_previous", 3, -1},
    };
    for (const Case& c : cases) {
        const twval r = Call(c.name, {RoomObject(rooms[c.room])});
        if (c.expected < 0) {
            // The kind is checked before the value is unboxed. The fallback here is an int32,
            // while room_duplicate gives a double -1.
            ASSERT_TRUE(ValueIsInt32(r)) << c.name << " " << c.room;
            EXPECT_EQ(ValueInt32(r), -1);
        } else {
            EXPECT_EQ(r, RoomObject(rooms[c.expected])) << c.name << " " << c.room;
        }
    }
    // A room repeated in the order: its last place counts.
    RoomOrder().push_back(rooms[0]->tableIndex);
    // The order is now 0, 1, 2, 0, 3. Counting from the last place of room 0, the next room is 3;
    // counting from its first place it would be 1.
    RoomOrder().push_back(rooms[3]->tableIndex);
    EXPECT_EQ(Call("room_next", {RoomObject(rooms[0])}), RoomObject(rooms[3]));
    EXPECT_EQ(Read("room_first"), RoomObject(rooms[0]));
    EXPECT_EQ(Read("room_last"), RoomObject(rooms[3]));
}

TEST_F(RoomBuiltins, InvalidRoomsAndViewsGiveTheirFallbacks) {
    const twval none = BoxInt32(-1);
    const twval r = Call("room_duplicate", {none});
    // This fallback is a double, unlike the int32 -1 of room_get_camera and room_instance_add, so
    // the kind is part of the check.
    ASSERT_TRUE(ValueIsDouble(r));
    EXPECT_EQ(ValueDouble(r), -1.0);
    EXPECT_EQ(printed, "");  // -1 is no deprecated numeric id

    // A room has eight views, numbered 0 to 7, so 8 is the first index past the end.
    EXPECT_EQ(Call("room_get_camera", {RoomObject(rooms[0]), BoxInt32(8)}), BoxInt32(-1));
    EXPECT_EQ(Call("room_get_camera", {none, BoxInt32(0)}), BoxInt32(-1));
    EXPECT_EQ(Call("room_exists", {none}), kFalse);
    EXPECT_EQ(Call("room_exists", {RoomObject(rooms[3])}), kTrue);
    // An object that is no room is answered with false, while the string further down raises an
    // argument error.
    EXPECT_EQ(Call("room_exists", {BoxObject(NewEmptyObject())}), kFalse);
    EXPECT_STREQ(ValueCString(Call("room_get_name", {none})), "<undefined>");
    EXPECT_EQ(Call("room_instance_add", {none, BoxInt32(0), BoxInt32(0), BoxInt32(-1)}), BoxInt32(-1));

    // The result is dropped because the error is what counts. For the same missing room,
    // room_get_info and room_goto raise different texts, while the calls above return a fallback.
    Call("room_get_info", {none});
    EXPECT_NE(raised.find("asset not found"), std::string::npos) << raised;
    Call("room_goto", {none});
    EXPECT_NE(raised.find("Room does not exist."), std::string::npos) << raised;
    Call("room_exists", {BoxCString("x")});
    EXPECT_NE(raised.find("argument 'room' was invalid in call to 'room_exists'"), std::string::npos) << raised;

    // A numeric id other than -1 still works, after the warning.
    EXPECT_EQ(Call("room_exists", {BoxInt32(rooms[2]->tableIndex)}), kTrue);
    EXPECT_EQ(printed,
              "Deprecated: using a numeric id as a resource ref will no longer be possible in future updates");

    // A missing room still gives the full five values, so a script can index the result without a
    // check: false first, then four zeros.
    VXArray* port = ScriptArrayOf(Call("room_get_viewport", {none, BoxInt32(0)}));
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->Length(), 5u);
    EXPECT_EQ(port->Get(0), kFalse);
    for (uint64_t i = 1; i < 5; ++i) EXPECT_EQ(ValueDouble(port->Get(i)), 0.0);
}

TEST_F(RoomBuiltins, NumbersBecomeClampedIntegers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const twval room = RoomObject(rooms[0]);

    struct SizeCase {
        double value;
        int32_t stored;
    };
    // Fractions are cut towards zero: -99.9 gives -99, where rounding down would give -100. NaN
    // becomes 0, and values outside the int32 range stop at its ends.
    for (const SizeCase& c : {SizeCase{99.9, 99}, SizeCase{-99.9, -99}, SizeCase{nan, 0}, SizeCase{1e300, INT32_MAX},
                              SizeCase{-inf, INT32_MIN}}) {
        Call("room_set_width", {room, BoxDouble(c.value)});
        EXPECT_EQ(rooms[0]->width, c.stored) << c.value;
        Call("room_set_height", {room, BoxDouble(c.value)});
        EXPECT_EQ(rooms[0]->height, c.stored) << c.value;
    }

    Call("room_set_viewport", {room, BoxInt32(7), kTrue, BoxDouble(nan), BoxDouble(1e20), BoxDouble(-1e20),
                               BoxDouble(5.7)});
    // View 7 is the last one. The four numbers go to x, y, width and height in that order, so each
    // field shows a different case: NaN, too large, too small and a cut fraction.
    const RoomView& v = *rooms[0]->views[7];
    EXPECT_EQ(v.enabled, 1);
    EXPECT_EQ(v.portX, 0);
    EXPECT_EQ(v.portY, INT32_MAX);
    EXPECT_EQ(v.portWidth, INT32_MIN);
    EXPECT_EQ(v.portHeight, 5);
    VXArray* port = ScriptArrayOf(Call("room_get_viewport", {room, BoxInt32(7)}));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Get(0), kTrue);
    // Index 2 is the port's y. The clamped value comes back as a double, which holds 2147483647
    // exactly.
    EXPECT_EQ(ValueDouble(port->Get(2)), 2147483647.0);
    // A negative view is a large unsigned one: ignored.
    Call("room_set_viewport", {room, BoxInt32(-1), kFalse, BoxInt32(1), BoxInt32(1), BoxInt32(1), BoxInt32(1)});
    EXPECT_EQ(raised, "");

    const twval id = Call("room_instance_add", {room, BoxDouble(nan), BoxDouble(-1e12), BoxInt32(-1)});
    ASSERT_TRUE(ValueIsInt32(id));
    // Stops the test before the record is indexed if none was added.
    ASSERT_EQ(rooms[0]->instanceRecords.size(), 1u);
    const RoomInstanceRecord& record = *rooms[0]->instanceRecords[0];
    EXPECT_EQ(record.x, 0);
    EXPECT_EQ(record.y, INT32_MIN);
    EXPECT_EQ(record.instanceId, ValueInt32(id));
    // The call gives no colour or code, so these are a new record's defaults: all colour bits set
    // and -1 for no code.
    EXPECT_EQ(record.colour, 0xFFFFFFFFu);
    EXPECT_EQ(record.creationCode, -1);
    EXPECT_EQ(record.preCreationCode, -1);
    const twval next = Call("room_instance_add", {room, BoxInt32(1), BoxInt32(2), BoxInt32(-1)});
    // The two calls take consecutive ids, even though object -1 names no object.
    EXPECT_EQ(ValueInt32(next), ValueInt32(id) + 1);
    Call("room_instance_clear", {room});
    EXPECT_TRUE(rooms[0]->instanceRecords.empty());
    // Clearing has to empty the owned records as well as the list that instances are read from.
    EXPECT_TRUE(rooms[0]->ownedRecords.empty());
}

TEST_F(RoomBuiltins, VariablesActOnTheCurrentRoom) {
    // With no current room the fallbacks differ in kind: room gives an int32 -1 and room_width a
    // double -1.
    EXPECT_EQ(Read("room"), BoxInt32(-1));
    EXPECT_EQ(ValueDouble(Read("room_width")), -1.0);
    Assign("room_width", BoxDouble(300.5));  // no room: nothing
    EXPECT_EQ(raised, "");

    SetCurrentRoom(rooms[1]);
    rooms[1]->persistent = 1;
    EXPECT_EQ(Read("room"), RoomObject(rooms[1]));
    struct Case {
        double value;
        double stored;
    };
    // Here halves go to the even neighbour: 300.5 gives 300, 301.5 gives 302 and -2.5 gives -2.
    // This differs from room_set_width, which cuts the fraction off. NaN and too large values are
    // treated the same way in both.
    const Case cases[] = {{300.5, 300}, {301.5, 302}, {-2.5, -2}, {std::nan(""), 0}, {1e100, 2147483647.0}};
    for (const Case& c : cases) {
        Assign("room_width", BoxDouble(c.value));
        EXPECT_EQ(ValueDouble(Read("room_width")), c.stored) << c.value;
        Assign("room_height", BoxDouble(c.value));
        EXPECT_EQ(ValueDouble(Read("room_height")), c.stored) << c.value;
    }
    EXPECT_EQ(rooms[1]->width, 640);  // the stored width is not the running one

    // The variable reads false although the room's own field is 1, and assigning to it leaves that
    // field alone.
    EXPECT_EQ(Read("room_persistent"), kFalse);
    Assign("room_persistent", kFalse);
    EXPECT_EQ(rooms[1]->persistent, 1);

    // A plain index is refused here, although room_exists accepts one with a warning. The refused
    // assignment must not leave a room change pending.
    Assign("room", BoxInt32(rooms[2]->tableIndex));
    EXPECT_NE(raised.find("Room does not exist. Make sure the WAD containing the room has been loaded"),
              std::string::npos);
    EXPECT_FALSE(GetPendingRoomChange().Pending());
    Assign("room", RoomObject(rooms[2]));
    EXPECT_EQ(raised, "");
    // Assigning a room only records the wish. Nothing in this test carries it out, so it is
    // cleared again before it can reach another test.
    EXPECT_EQ(GetPendingRoomChange().target, rooms[2]->tableIndex);
    GetPendingRoomChange().Clear();

    // The error text names the setter with a SET_ prefix and calls its argument v.
    Assign("room_width", BoxCString("wide"));
    EXPECT_NE(raised.find("argument 'v' was invalid in call to 'SET_room_width'"), std::string::npos) << raised;

    // The timer may be absent, and then the speed checks are skipped. Where it exists it outlives
    // the test, so the old speed is read first and put back at the end.
    if (GetFrameTimer()) {
        const double speed = FrameTimer_GetSpeed();
        Assign("room_speed", BoxDouble(std::nan("")));  // 0: unpaced
        Assign("room_speed", BoxDouble(1e30));
        EXPECT_EQ(ValueDouble(Read("room_speed")), 2147483647.0);
        Assign("room_speed", BoxDouble(speed));
    }
}

TEST_F(RoomBuiltins, AddedAndDuplicatedRoomsJoinThePlayOrder) {
    const size_t before = RoomOrder().size();
    const twval added = Call("room_add", {});
    CRoomTW* room = ValueAs<CRoomTW>(added);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(RoomOrder().size(), before + 1);
    EXPECT_EQ(RoomOrder().back(), room->tableIndex);

    // The values differ from those of a new room, so a field that was not copied can be told from
    // one that was.
    rooms[2]->width = 123;
    rooms[2]->persistent = 1;
    rooms[2]->views[3]->portX = 9;
    rooms[2]->views[3]->cameraId = 4;
    LayerManager::CreateLayer(rooms[2], 10, "walls");
    CRoomTW* copy = ValueAs<CRoomTW>(Call("room_duplicate", {RoomObject(rooms[2])}));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width, 123);
    EXPECT_EQ(copy->persistent, 0);        // not part of the copied state
    EXPECT_EQ(copy->views[3]->portX, 9);
    EXPECT_EQ(copy->views[3]->cameraId, -1);  // nor is the camera
    // Layers are copied too, and the new room joins the end of the play order.
    ASSERT_NE(copy->firstLayer, nullptr);
    EXPECT_STREQ(copy->firstLayer->name, "walls");
    EXPECT_EQ(RoomOrder().back(), copy->tableIndex);

    // The first argument is the target: rooms[0] takes the width 123 from the copy.
    Call("room_assign", {RoomObject(rooms[0]), RoomObject(copy)});
    EXPECT_EQ(rooms[0]->width, 123);
    // These two rooms are not in the fixture's array, so TearDown would not clear their layers.
    LayerManager::ClearRoomLayers(room);
    LayerManager::ClearRoomLayers(copy);
}

TEST_F(RoomBuiltins, RoomInfoKeepsItsMemberOrderAndLeavesOutWhatIsNotAskedFor) {
    CRoomTW* room = rooms[0];
    CLayer* layer = LayerManager::CreateLayer(room, 10, "things");
    auto* sprite = new CLayerSpriteElement;
    sprite->alpha = 0.5f;
    sprite->blend = 0xFF123456;
    // The element is handed to the layer here and is not deleted by the test.
    LayerManager::AddElement(room, layer, sprite, false);
    auto* tile = new CLayerTileElement;
    tile->alpha = 0.5f;
    LayerManager::AddElement(room, layer, tile, false);

    VXObjectBase* info = ValueToObjectOrNull(Call("room_get_info", {RoomObject(room)}));
    ASSERT_NE(info, nullptr) << raised;
    // The room has no instance records, yet "instances" is still present.
    EXPECT_EQ(OwnNames(info), (std::vector<std::string>{"width", "height", "persistent", "creationCode", "enableViews",
                                                        "views", "layers", "instances"}));
    // A room without creation code reports -1.
    EXPECT_EQ(ValueDouble(info->GetPropertyByName("creationCode")), -1.0);
    VXArray* views = ScriptArrayOf(info->GetPropertyByName("views"));
    ASSERT_NE(views, nullptr);
    ASSERT_EQ(views->Length(), 8u);
    EXPECT_EQ(OwnNames(ValueToObjectOrNull(views->Get(0))),
              (std::vector<std::string>{"visible", "xview", "yview", "wview", "hview", "xport", "yport", "wport",
                                        "hport", "hborder", "vborder", "hspeed", "vspeed", "object", "cameraID"}));

    VXArray* layers = ScriptArrayOf(info->GetPropertyByName("layers"));
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(layers->Length(), 1u);
    VXObjectBase* layerInfo = ValueToObjectOrNull(layers->Get(0));
    EXPECT_EQ(OwnNames(layerInfo), (std::vector<std::string>{"id", "name", "depth", "xoffset", "yoffset", "hspeed",
                                                             "vspeed", "visible", "beginScript", "endScript",
                                                             "elements"}));
    EXPECT_EQ(ValueDouble(layerInfo->GetPropertyByName("beginScript")), -1.0);
    VXArray* elements = ScriptArrayOf(layerInfo->GetPropertyByName("elements"));
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->Length(), 2u);
    VXObjectBase* spriteInfo = ValueToObjectOrNull(elements->Get(0));
    EXPECT_EQ(OwnNames(spriteInfo),
              (std::vector<std::string>{"id", "type", "sprite_index", "image_index", "image_speed", "speed_type",
                                        "image_xscale", "image_yscale", "image_angle", "image_blend", "image_alpha",
                                        "x", "y"}));
    EXPECT_EQ(ValueDouble(spriteInfo->GetPropertyByName("image_alpha")), 0.5);
    // The blend loses its top byte: 0xFF123456 is reported as 0x123456. The opacity is reported
    // apart, as image_alpha.
    EXPECT_EQ(ValueDouble(spriteInfo->GetPropertyByName("image_blend")), double{0x123456});
    EXPECT_EQ(ValueDouble(spriteInfo->GetPropertyByName("type")), 4.0);
    VXObjectBase* tileInfo = ValueToObjectOrNull(elements->Get(1));
    EXPECT_EQ(ValueDouble(tileInfo->GetPropertyByName("image_alpha")), 0.0);
    EXPECT_EQ(OwnNames(tileInfo).back(), "yo");

    // Views left out; layers without their elements.
    info = ValueToObjectOrNull(Call("room_get_info", {RoomObject(room), kFalse, kTrue, kTrue, kFalse}));
    ASSERT_NE(info, nullptr) << raised;
    // The first flag drops "views" but not "enableViews". The last one drops "elements" inside
    // each layer while the layers themselves stay.
    EXPECT_EQ(OwnNames(info), (std::vector<std::string>{"width", "height", "persistent", "creationCode", "enableViews",
                                                        "layers", "instances"}));
    layerInfo = ValueToObjectOrNull(ScriptArrayOf(info->GetPropertyByName("layers"))->Get(0));
    EXPECT_FALSE(layerInfo->HasOwnPropertyByName("elements"));

    // A record whose object names no object.
    Call("room_instance_add", {RoomObject(room), BoxInt32(0), BoxInt32(0), BoxInt32(-1)});
    // One such record makes the whole call raise; it is not passed over.
    Call("room_get_info", {RoomObject(room)});
    EXPECT_NE(raised.find("asset not found"), std::string::npos) << raised;
    Call("room_instance_clear", {RoomObject(room)});
}

}  // namespace
