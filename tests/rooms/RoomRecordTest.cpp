// ROOM records: the tool-built rooms game read into rooms, layers and elements, the cursor that
// finds each component list, and malformed records refused by the ROOM handler.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GameFileFixture.h"
#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "wad/ComponentRegistry.h"
#include "core/CoreChunks.h"

namespace tw {
namespace {

using test::LoadGame;
using test::WriteGame;

// Compared with the whole captured output, so a refusal must print this line and nothing more.
const char* const kRefused = "Handler failed to parse chunk with ID: ROOM\n";

// Searches the room table by name. Slots can be null, so each is tested before the cast. A room
// with tableIndex -1 isn't in the table and can't be found this way.
CRoomTW* RoomNamed(const char* name) {
    for (TWResource* r : GetRoomTable().items)
        if (r && static_cast<CRoomTW*>(r)->name == name) return static_cast<CRoomTW*>(r);
    return nullptr;
}

std::vector<CLayer*> Layers(CRoomTW* room) {
    std::vector<CLayer*> out;
    for (CLayer* l = room->firstLayer; l; l = l->next) out.push_back(l);
    return out;
}

std::vector<CLayerElement*> Elements(CLayer* layer) {
    std::vector<CLayerElement*> out;
    for (CLayerElement* e = layer->first; e; e = e->next) out.push_back(e);
    return out;
}

// Loads the tool-built game once for the whole suite. The tests share the resulting rooms, so they
// read them and change nothing.
class RoomGameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto outcome = LoadGameFile(std::string(WAD_TEST_GAMES) + "/rooms.wad");
        ASSERT_TRUE(outcome.ok) << outcome.output;
    }
    // Captures what the loader prints so that a failed load can show it in the assertion message.
    // The capture has to be ended after LoadWad returns, or the text would be incomplete and later
    // output would still be swallowed.
    static test::LoadOutcome LoadGameFile(const std::string& path) {
        testing::internal::CaptureStdout();
        test::LoadOutcome outcome;
        outcome.ok = LoadWad(path.c_str());
        outcome.output = testing::internal::GetCapturedStdout();
        return outcome;
    }
};

TEST_F(RoomGameTest, TheRoomRecordsBecomeRoomsOfTheTable) {
    CRoomTW* title = RoomNamed("rm_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(GetRoom(title->tableIndex), title);
    EXPECT_EQ(title->width, 320);
    EXPECT_EQ(title->height, 240);
    EXPECT_EQ(title->persistent, 0);
    EXPECT_EQ(title->viewsEnabled, 1);
    // The record's code index has become a function pointer by now. Index 0 is a real function,
    // and a room without code has a null pointer, as rm_empty shows below.
    EXPECT_EQ(title->creationCode, GetScriptFunction(0));
    EXPECT_NE(title->wad, nullptr);
    // The global of the room's name is its wrapper, whose toString gives the name.
    twval global = GetGlobalObject()->OpGetByName("rm_title");
    EXPECT_EQ(ValueToObjectOrNull(global), title->GetWrapperUntraced());

    const RoomView& follow = *title->views[0];
    EXPECT_EQ(follow.enabled, 1);
    EXPECT_EQ(follow.viewWidth, 320.0f);
    EXPECT_EQ(follow.portWidth, 640);
    EXPECT_EQ(follow.objectFollowed, 0);
    EXPECT_EQ(follow.cameraId, -1);
    const RoomView& second = *title->views[1];
    EXPECT_EQ(second.viewX, 16.0f);
    EXPECT_EQ(second.hspeed, 4);
    EXPECT_EQ(second.objectFollowed, -1);
    // The record fills the first two views. The rest keep the default -15, which differs from the
    // -1 that the second view read from the file.
    for (int j = 2; j < kRoomViewCount; ++j) EXPECT_EQ(title->views[j]->objectFollowed, -15) << j;

    ASSERT_EQ(title->instanceRecords.size(), 3u);
    RoomInstanceRecord hero;
    // The record is copied out byte by byte, so reading its fields needs no particular alignment
    // of the source.
    std::memcpy(&hero, title->instanceRecords[0], sizeof hero);
    EXPECT_EQ(hero.x, 32);
    EXPECT_EQ(hero.objectIndex, 0);
    EXPECT_EQ(hero.instanceId, 100101);
    // Unlike the room's own creation code, an instance record still holds the raw index, with -1
    // for no code, as the wall record below shows.
    EXPECT_EQ(hero.creationCode, 1);
    EXPECT_EQ(hero.preCreationCode, -1);
    EXPECT_EQ(hero.xscale, 2.0f);
    EXPECT_EQ(hero.colour, 0x80FF0000u);
    RoomInstanceRecord wall;
    std::memcpy(&wall, title->instanceRecords[1], sizeof wall);
    EXPECT_EQ(wall.instanceId, 100100);
    EXPECT_EQ(wall.creationCode, -1);
    EXPECT_EQ(wall.preCreationCode, 1);
}

TEST_F(RoomGameTest, LayersAreSortedByDepthAndHoldTheirElements) {
    CRoomTW* title = RoomNamed("rm_title");
    ASSERT_NE(title, nullptr);
    std::vector<CLayer*> layers = Layers(title);
    ASSERT_EQ(layers.size(), 4u);
    const char* names[] = {"Instances", "Decor", "Ground", "Sky"};
    const int32_t depths[] = {0, 100, 200, 500};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(layers[i]->name, names[i]);
        EXPECT_EQ(layers[i]->depth, depths[i]);
        EXPECT_EQ(LayerManager::GetLayerById(title, layers[i]->id), layers[i]);
    }
    EXPECT_GE(MaxLoadedLayerId(), 10);

    std::vector<CLayerElement*> instances = Elements(layers[0]);
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(instances[0])->instanceId, 100101);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(instances[1])->instanceId, 100100);
    // The instance id leads to the id of its layer, here 3, not to the layer's position in the
    // list, which is 0.
    EXPECT_EQ(LayerManager::GetInstanceLayerId(title, 100100), 3);
    // Loading records which instances belong to the layer but leaves the elements unstarted.
    for (CLayerElement* e : instances) EXPECT_EQ(e->started, 0);

    std::vector<CLayerElement*> decor = Elements(layers[1]);
    ASSERT_EQ(decor.size(), 4u);  // the sprite first, then the tiles
    EXPECT_EQ(decor[0]->elementType, kElementSprite);
    EXPECT_STREQ(decor[0]->name, "tree");
    EXPECT_EQ(static_cast<CLayerSpriteElement*>(decor[0])->xscale, 1.5f);
    EXPECT_EQ(static_cast<CLayerSpriteElement*>(decor[0])->x, 10.0f);
    // One sprite and three tiles make four elements, so index 3 is the last tile.
    auto* lastTile = static_cast<CLayerTileElement*>(decor[3]);
    EXPECT_EQ(lastTile->elementType, kElementTile);
    EXPECT_EQ(lastTile->regionLeft, 32);
    EXPECT_EQ(lastTile->blend, 0xFFFFFFu);
    EXPECT_EQ(lastTile->alpha, 0.0f);
    EXPECT_EQ(lastTile->name, nullptr);
    // The element was named "tree", so this lookup ignores case as well.
    EXPECT_EQ(LayerManager::FindElementByName(title, "TREE"), decor[0]);

    std::vector<CLayerElement*> ground = Elements(layers[2]);
    ASSERT_EQ(ground.size(), 1u);
    auto* tilemap = static_cast<CLayerTilemapElement*>(ground[0]);
    EXPECT_EQ(tilemap->width, 3);
    EXPECT_EQ(tilemap->height, 2);
    // The last of the 3 by 2 cells: 3 * 2 - 1 = 5. It shows that the words were found in full.
    EXPECT_EQ(tilemap->data[5], 6u);
    // The cells are used where they lie in the loaded file and aren't copied. The element
    // therefore doesn't own them, and they last only as long as the file's data.
    EXPECT_TRUE(IsInLoadedWadData(tilemap->data));
    // A tilemap element carries the name of its layer.
    EXPECT_STREQ(tilemap->name, "Ground");

    std::vector<CLayerElement*> sky = Elements(layers[3]);
    ASSERT_EQ(sky.size(), 1u);
    const LayerBackground* background = static_cast<CLayerBackgroundElement*>(sky[0])->background;
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->spriteIndex, 2);
    EXPECT_EQ(background->htiled, 1);
    EXPECT_EQ(background->blend, 0x0000FFu);
    // An alpha of 128 out of 255 is stored as a fraction, about 0.502, which has no exact float
    // value, hence the tolerance.
    EXPECT_NEAR(background->alpha, 128 / 255.0, 1e-6);
    EXPECT_EQ(background->imageSpeed, 0.25f);
    EXPECT_EQ(layers[3]->hspeed, 0.5f);
}

TEST_F(RoomGameTest, ANegativeTilesetMakesNoElementAndAnEmptyRoomKeepsItsDefaults) {
    CRoomTW* level = RoomNamed("rm_level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->persistent, 1);
    std::vector<CLayer*> layers = Layers(level);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0]->elementCount, 0);  // tileset -1: no tilemap element
    EXPECT_EQ(layers[1]->elementCount, 3);
    EXPECT_EQ(layers[2]->elementCount, 0);

    CRoomTW* empty = RoomNamed("rm_empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 640);
    EXPECT_EQ(empty->layerCount, 0);
    EXPECT_EQ(empty->creationCode, nullptr);
    EXPECT_EQ(empty->views[0]->objectFollowed, -15);
}

// ---- records written here, for the cursor and for malformed input ----

// A layer or room component whose handler notes its host: it is found only where the game's
// cursor says the component list is.
std::vector<void*>& Hosts() {
    static std::vector<void*> hosts;
    return hosts;
}
// Ignores the component's bytes and notes the layer or room it was called for. Returning true lets
// the load go on.
bool NoteHost(const uint8_t*, LoadedWad*, void* host, void*) {
    Hosts().push_back(host);
    return true;
}

// Describes one layer for WriteRoom. The type decides which fields count: 2 uses instanceCount, 3
// the sprite and tile counts, 4 the tileset and size, and 7 the kind.
struct LayerShape {
    int32_t type = 2;
    int32_t id = 1;
    int32_t depth = 0;
    std::string kind;
    // A count of 0 differs from -1: it writes a list with no entries and an offset to it, while -1
    // leaves the offset at 0.
    int32_t spriteCount = -1;  // -1: no list
    int32_t tileCount = -1;
    int32_t tileset = 0, width = 0, height = 0;
    int32_t instanceCount = 0;
};

LayerShape Layer(int32_t type, int32_t id, int32_t depth) {
    LayerShape l;
    l.type = type;
    l.id = id;
    l.depth = depth;
    return l;
}
LayerShape Assets(int32_t id, int32_t depth, int32_t sprites, int32_t tiles) {
    LayerShape l = Layer(3, id, depth);
    l.spriteCount = sprites;
    l.tileCount = tiles;
    return l;
}
LayerShape Tilemap(int32_t id, int32_t depth, int32_t tileset, int32_t width, int32_t height) {
    LayerShape l = Layer(4, id, depth);
    l.tileset = tileset;
    l.width = width;
    l.height = height;
    return l;
}

// Describes a whole ROOM record, sound by default. The zero flags leave offsets unpatched, and the
// claimed values make a count or size larger than the data that follows.
struct RoomShape {
    uint32_t views = 0;
    uint32_t instances = 0;
    std::vector<LayerShape> layers;
    bool zeroView = false, zeroInstance = false, zeroLayer = false;
    uint32_t claimedInstances = 0;  // when not 0, the count written instead of the real one
    int32_t claimedTilemapHeight = 0;
};

void WriteMarkers(WAD& wad) {
    wad.WriteUInt32(12);  // body: count, one offset, the record's name
    wad.WriteUInt32(1);
    // The offset points to the word right after itself, where the name goes. If this word lies at
    // 1000, it holds 1004.
    wad.WriteUInt32(static_cast<uint32_t>(wad.Position() + 4));
    wad.WriteStringRef("test.Marker");
}

// Writes one room record in the order the reader takes it: name, five words, views, instances,
// layers, then the room's components. A layer's components follow its own data at once, with no
// offset to them, so the reader must work out where that data ends.
void WriteRoom(WAD& wad, const RoomShape& shape) {
    wad.BeginChunk("ROOM");
    WriteRecordList(wad, 1, [&](size_t) {
        wad.WriteStringRef("rm_written");
        // The first word is the creation code index, -1 for none, then come width 100 and height
        // 50.
        for (int32_t word : {-1, 100, 50, 0, 0}) wad.WriteUInt32(static_cast<uint32_t>(word));
        std::vector<uint64_t> slots = wad.ReserveOffsetTable(shape.views);
        for (uint32_t j = 0; j < shape.views; ++j) {
            // PatchOffset stores the current position in the slot, so it must run before the
            // entry's first word is written. Skipping it leaves the offset 0 that the reader must
            // refuse.
            if (!shape.zeroView) wad.PatchOffset(slots[j]);
            for (int k = 0; k < 14; ++k) wad.WriteUInt32(static_cast<uint32_t>(k));
        }
        // Taken before the table is reserved because the count is the table's first word. Patching
        // it later changes the count alone, so no offsets or records back the claim.
        const uint64_t countAt = wad.Position();
        slots = wad.ReserveOffsetTable(shape.instances);
        if (shape.claimedInstances) wad.PatchUInt32(countAt, shape.claimedInstances);
        for (uint32_t j = 0; j < shape.instances; ++j) {
            if (!shape.zeroInstance) wad.PatchOffset(slots[j]);
            for (int k = 0; k < 13; ++k) wad.WriteUInt32(0);
        }
        slots = wad.ReserveOffsetTable(static_cast<uint32_t>(shape.layers.size()));
        for (size_t i = 0; i < shape.layers.size(); ++i) {
            const LayerShape& l = shape.layers[i];
            if (!shape.zeroLayer) wad.PatchOffset(slots[i]);
            wad.WriteStringRef("layer");
            wad.WriteUInt32(static_cast<uint32_t>(l.id));
            wad.WriteUInt32(static_cast<uint32_t>(l.type));
            // The word after the type is a reference to the kind's name for type 7 and 0 for the
            // other types. Either way it takes four bytes, so the fields behind it don't shift.
            if (l.type == 7)
                wad.WriteStringRef(l.kind);
            else
                wad.WriteUInt32(0);
            wad.WriteUInt32(static_cast<uint32_t>(l.depth));
            for (int k = 0; k < 4; ++k) wad.WriteFloat(0);
            wad.WriteUInt32(1);
            if (l.type == 2) {
                wad.WriteUInt32(static_cast<uint32_t>(l.instanceCount));
                for (int32_t k = 0; k < l.instanceCount; ++k) wad.WriteUInt32(100001u + static_cast<uint32_t>(k));
            } else if (l.type == 3) {
                // The tile offset comes first in the header and the sprite offset second, while
                // the lists below are written sprites first. Both positions are kept so the
                // offsets can be patched once the lists' places are known.
                const uint64_t tiles = wad.Position();
                wad.WriteUInt32(0);
                const uint64_t sprites = wad.Position();
                wad.WriteUInt32(0);
                wad.WriteUInt32(0);
                if (l.spriteCount >= 0) {
                    wad.PatchOffset(sprites);
                    std::vector<uint64_t> entries = wad.ReserveOffsetTable(static_cast<uint32_t>(l.spriteCount));
                    for (uint64_t e : entries) {
                        wad.PatchOffset(e);
                        wad.WriteStringRef("sprite");
                        for (int k = 0; k < 10; ++k) wad.WriteUInt32(0);
                    }
                }
                if (l.tileCount >= 0) {
                    wad.PatchOffset(tiles);
                    std::vector<uint64_t> entries = wad.ReserveOffsetTable(static_cast<uint32_t>(l.tileCount));
                    for (uint64_t e : entries) {
                        wad.PatchOffset(e);
                        // A tile takes 12 words, 48 bytes, plus its 4-byte offset in the table.
                        // Three tiles therefore take 3 * 52 = 156 bytes after the list's count.
                        for (int k = 0; k < 12; ++k) wad.WriteUInt32(7);
                    }
                }
            } else if (l.type == 4) {
                wad.WriteUInt32(static_cast<uint32_t>(l.tileset));
                wad.WriteUInt32(static_cast<uint32_t>(l.width));
                // A claimed height replaces the header word only. The cells below are still
                // counted with the real height, so the header promises more than the file holds.
                wad.WriteUInt32(static_cast<uint32_t>(shape.claimedTilemapHeight ? shape.claimedTilemapHeight : l.height));
                for (int32_t k = 0; k < l.width * l.height; ++k) wad.WriteUInt32(9);
            }
            // The marker stands exactly where this layer's data ends. If the reader miscounts the
            // data, it looks in the wrong place and the handler isn't called for this layer.
            WriteMarkers(wad);
        }
        WriteMarkers(wad);
    });
}

// Writes a small game for each case, loads it and looks at which hosts the marker handler saw, or
// at how the load failed.
class RoomRecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The name must match the one WriteMarkers writes, and both registrations must come before
        // the first load. Layers and rooms have separate registrations, so the same handler is
        // entered for each.
        RegisterLayerComponentHandler("test.Marker", NoteHost);
        RegisterRoomComponentHandler("test.Marker", NoteHost);
    }
    // The list outlives a test, so hosts from an earlier load would otherwise upset the counts.
    void SetUp() override { Hosts().clear(); }

    test::LoadOutcome Load(const RoomShape& shape) {
        return LoadGame(WriteGame("room", [&](WAD& wad) { WriteRoom(wad, shape); }));
    }
};

// The 36 bytes are the name reference (4), five words (20) and the counts of three empty tables
// (12).
TEST_F(RoomRecordTest, AnEmptyRecordIsThirtySixBytesBeforeItsComponentList) {
    const auto outcome = Load(RoomShape{});
    ASSERT_TRUE(outcome.ok) << outcome.output;
    // With no layers, the one marker is the room's. It is also how the test gets hold of the room,
    // which isn't in the table.
    ASSERT_EQ(Hosts().size(), 1u);
    auto* room = static_cast<CRoomTW*>(Hosts()[0]);
    EXPECT_EQ(room->name, "rm_written");
    EXPECT_EQ(room->tableIndex, -1);  // no RREF names it: reachable by its global only
    EXPECT_EQ(room->width, 100);
    EXPECT_NE(room->entity, 0u);
    for (RoomView* view : room->views) EXPECT_EQ(view->objectFollowed, -15);
}

TEST_F(RoomRecordTest, TheCursorSkipsEachLayersDataToItsComponentList) {
    RoomShape shape;
    shape.views = 8;
    shape.instances = 1;
    // An assets layer without sprites and with three tiles advances 12 + 4 + 156; a tilemap with
    // no tileset still skips its words.
    LayerShape instances = Layer(2, 7, 9);
    instances.instanceCount = 2;
    // The layers are written with depths 5, 1, 9 and 2, so sorting reorders them to ids 10, 4, 3
    // and 7. Each kind of layer data is followed by another layer, so a wrong length in one would
    // spoil the next.
    shape.layers = {Assets(3, 5, -1, 3), Tilemap(10, 1, -1, 3, 2), instances, Assets(4, 2, 2, 0)};
    const auto outcome = Load(shape);
    ASSERT_TRUE(outcome.ok) << outcome.output;
    ASSERT_EQ(Hosts().size(), 5u);  // each layer's marker, then the room's
    // The room's component list comes after the last layer, so its marker is the fifth host.
    auto* room = static_cast<CRoomTW*>(Hosts()[4]);
    EXPECT_EQ(MaxLoadedLayerId(), 10);  // of 3, 10, 7 and 4
    std::vector<CLayer*> layers = Layers(room);
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0]->id, 10);
    // The six cell words, 24 bytes, must be stepped over although no element is made from them.
    EXPECT_EQ(layers[0]->elementCount, 0);
    EXPECT_EQ(layers[1]->id, 4);
    EXPECT_EQ(layers[1]->elementCount, 2);
    EXPECT_EQ(layers[2]->id, 3);
    EXPECT_EQ(layers[2]->elementCount, 3);
    EXPECT_EQ(layers[3]->elementCount, 2);
    // The handlers run in file order, while the layer list is ordered by depth, so the hosts are
    // matched by id and not by position.
    const int32_t ids[] = {3, 10, 7, 4};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Hosts()[i], LayerManager::GetLayerById(room, ids[i]));
}

// Each case spoils one property of a shape that otherwise loads, and the loader must refuse it
// without crashing.
TEST_F(RoomRecordTest, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(RoomShape&)> damage;
    };
    // The two oversized claims also test the size arithmetic. A count of 0x40000000 with four-byte
    // offsets needs 2^32 bytes, which wraps to 0 in 32 bits. A tilemap 1 wide and 0x10000000 high
    // needs 2^30 bytes, far past the end of this small file.
    const Case cases[] = {
        {"nine views", [](RoomShape& s) { s.views = 9; }},
        {"a view offset of 0", [](RoomShape& s) { s.views = 1, s.zeroView = true; }},
        {"an instance offset of 0", [](RoomShape& s) { s.instances = 1, s.zeroInstance = true; }},
        {"a layer offset of 0", [](RoomShape& s) { s.layers = {LayerShape{}}, s.zeroLayer = true; }},
        {"more instances than the file holds", [](RoomShape& s) { s.claimedInstances = 0x40000000; }},
        {"a layer kind without a reader",
         [](RoomShape& s) {
             s.layers = {Layer(7, 1, 0)};
             // Layer sets no kind, so it is filled in afterwards. No reader is registered for this
             // name, and without one the length of the layer's data is unknown.
             s.layers[0].kind = "parallax";
         }},
        {"a tilemap past the file",
         [](RoomShape& s) {
             s.layers = {Tilemap(1, 0, 0, 1, 1)};
             s.claimedTilemapHeight = 0x10000000;
         }},
    };
    for (const Case& c : cases) {
        // A new shape for each case, so that damage from one doesn't carry over to the next.
        RoomShape shape;
        c.damage(shape);
        const auto outcome = Load(shape);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.output, kRefused) << c.what;
    }
}

TEST(RoomTableTest, ARoomMadeAtRunTimeHasTheDefaults) {
    // Taken first because it is the index the new room should get. Earlier tests may have added
    // rooms, so a fixed number wouldn't do.
    const int32_t length = RoomTableLength();
    CRoomTW* room = AddNewRoom();
    EXPECT_EQ(room->tableIndex, length);
    EXPECT_EQ(GetRoom(length), room);
    EXPECT_EQ(room->width, 640);
    EXPECT_EQ(room->height, 460);
    // A room made at run time comes from no file, unlike the loaded rooms, whose wad is set.
    EXPECT_EQ(room->wad, nullptr);
    for (RoomView* view : room->views) {
        EXPECT_EQ(view->enabled, 0);
        EXPECT_EQ(view->objectFollowed, -15);
        EXPECT_EQ(view->cameraId, -1);
    }
    SetCurrentRoom(room);
    EXPECT_EQ(GetCurrentRoom(), room);
    // Clears the shared current room so that later tests don't start with this one, and shows that
    // no room is reported as index -1 and null.
    SetCurrentRoom(nullptr);
    EXPECT_EQ(GetCurrentRoomIndex(), -1);
    EXPECT_EQ(GetCurrentRoom(), nullptr);
}

TEST(RoomTableTest, ToStringGivesTheNameAndRefusesOtherSelves) {
    CRoomTW* room = AddNewRoom();
    room->name = "rm_named";
    VXObjectBase* wrapper = room->GetWrapper();
    // The method is fetched as a value and called with an explicit self, so the same function can
    // be tried on the room's wrapper and on a foreign object.
    twval toString = wrapper->OpGetByName("toString");
    twval text = CallScriptFunction(BoxObject(wrapper), toString, 0, nullptr);
    EXPECT_EQ(ValueToDebugText(text), "rm_named");
    // An empty object wraps no room, so the call must throw a script exception and not read the
    // object as if it were a room.
    EXPECT_THROW(CallScriptFunction(BoxObject(NewEmptyObject()), toString, 0, nullptr), ScriptException);
}

}  // namespace
}  // namespace tw
