// The layer manager without instances: depth order, depth changes and merges, copies, the pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rooms/LayerManager.h"
#include "rooms/Room.h"

namespace tw {
namespace {

// Follows next from firstLayer, so comparing the result with a list of pointers checks both which
// layers are linked and in what order.
std::vector<CLayer*> Layers(CRoomTW* room) {
    std::vector<CLayer*> out;
    for (CLayer* l = room->firstLayer; l; l = l->next) out.push_back(l);
    return out;
}

std::vector<int32_t> ElementIds(CLayer* layer) {
    std::vector<int32_t> out;
    for (CLayerElement* e = layer->first; e; e = e->next) out.push_back(e->id);
    return out;
}

class LayerManagerTest : public ::testing::Test {
protected:
    void SetUp() override { room = AddNewRoom(); }
    // Empties the room's layers after each test, which also gives back the elements the test
    // handed over. The room itself stays.
    void TearDown() override { LayerManager::ClearRoomLayers(room); }
    CRoomTW* room = nullptr;
};

// The expected lists run from the lowest depth to the highest. Depths 10, 10, 20 and 5, created in
// that order, give d, a, b, c.
TEST_F(LayerManagerTest, LayersKeepDepthOrderAndDepthChangesPlaceThemAmongEquals) {
    CLayer* a = LayerManager::CreateLayer(room, 10, "a");
    CLayer* b = LayerManager::CreateLayer(room, 10, "b");  // after a: same depth
    CLayer* c = LayerManager::CreateLayer(room, 20, "c");
    CLayer* d = LayerManager::CreateLayer(room, 5, "d");
    EXPECT_EQ(Layers(room), (std::vector<CLayer*>{d, a, b, c}));
    EXPECT_EQ(b->id, a->id + 1);
    // Run-time ids start above the highest id read from a game file, so a layer made here can't
    // share an id with a loaded one.
    EXPECT_GT(a->id, MaxLoadedLayerId());
    // The layer was named "b", so the lookup by name ignores case.
    EXPECT_EQ(LayerManager::GetLayerByName(room, "B"), b);

    LayerManager::SetLayerDepth(room, c, 10, false);  // down: before the layers of depth 10
    EXPECT_EQ(Layers(room), (std::vector<CLayer*>{d, c, a, b}));
    LayerManager::SetLayerDepth(room, d, 10, false);  // up: after them
    EXPECT_EQ(Layers(room), (std::vector<CLayer*>{c, a, b, d}));
    // A depth below all the others puts the layer at the head. The count stays 4 because a move
    // relinks the layer and creates nothing.
    LayerManager::SetLayerDepth(room, a, -1, false);
    EXPECT_EQ(Layers(room), (std::vector<CLayer*>{a, c, b, d}));
    EXPECT_EQ(room->layerCount, 4);
}

TEST_F(LayerManagerTest, ADynamicLayerMovedOntoAnotherMergesIntoIt) {
    CLayer* low = LayerManager::CreateDynamicLayer(room, 1);
    CLayer* high = LayerManager::CreateDynamicLayer(room, 9);
    // Kept now because the merge destroys low, and its id must not be read through the old
    // pointer.
    const int32_t lowId = low->id;
    const int32_t e1 = LayerManager::AddElement(room, low, new CLayerSpriteElement, true);
    const int32_t e2 = LayerManager::AddElement(room, high, new CLayerSpriteElement, true);
    // Depth 9 already holds the dynamic layer high, so low's elements move there and low goes. The
    // elements of high keep their place in front: e2, then e1.
    LayerManager::SetLayerDepth(room, low, 9, true);
    EXPECT_EQ(Layers(room), (std::vector<CLayer*>{high}));
    EXPECT_EQ(LayerManager::GetLayerById(room, lowId), nullptr);
    EXPECT_EQ(ElementIds(high), (std::vector<int32_t>{e2, e1}));
    CLayer* owner = nullptr;
    EXPECT_NE(LayerManager::GetElementById(room, e1, &owner), nullptr);
    // The lookup by id also reports the layer that holds the element, and that answer has to
    // follow the merge.
    EXPECT_EQ(owner, high);
    EXPECT_EQ(high->elementCount, 2);
}

TEST_F(LayerManagerTest, ACopyListsElementsReversedWithTheirIds) {
    CLayer* layer = LayerManager::CreateLayer(room, 3, "Assets");
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(LayerManager::AddElement(room, layer, new CLayerTileElement, false));
    auto* tilemap = new CLayerTilemapElement;
    tilemap->width = 2;
    tilemap->height = 1;
    static uint32_t cells[2] = {7, 8};
    tilemap->data = cells;
    // One word per cell: width 2 times height 1.
    tilemap->capacity = 2;
    ids.push_back(LayerManager::AddElement(room, layer, tilemap, false));

    CRoomTW* copy = AddNewRoom();
    LayerManager::CopyRoomLayers(copy, room);
    std::vector<CLayer*> copied = Layers(copy);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0]->id, layer->id);
    EXPECT_STREQ(copied[0]->name, "Assets");
    EXPECT_NE(copied[0]->name, layer->name);
    // The tilemap was added last and so comes first in the copy, which is why the cast of first
    // below is valid.
    EXPECT_EQ(ElementIds(copied[0]), (std::vector<int32_t>{ids[3], ids[2], ids[1], ids[0]}));
    auto* copiedMap = static_cast<CLayerTilemapElement*>(copied[0]->first);
    EXPECT_NE(copiedMap->data, cells);  // its own words
    EXPECT_EQ(copiedMap->data[1], 8u);
    // This has to come before TearDown clears the source room, and after the checks on the copy,
    // which has its own words.
    tilemap->data = nullptr;  // the static words are not the element's to free
    LayerManager::ClearRoomLayers(copy);
    EXPECT_EQ(copy->layerCount, 0);
    EXPECT_EQ(LayerManager::GetElementById(copy, ids[0]), nullptr);
}

TEST_F(LayerManagerTest, PooledLayersGiveUpTheirNames) {
    // Each build copies named layers out of the pool and back: a pooled layer keeps no name
    // (under AddressSanitizer a dropped name is reported as a leak).
    for (int i = 0; i < 40; ++i) LayerManager::CreateLayer(room, i, "named layer");
    // The count is compared with this starting value, since the pool is shared and earlier tests
    // may have left layers in it.
    const int32_t free = LayerPool::FreeCount();
    LayerManager::ClearRoomLayers(room);
    EXPECT_EQ(LayerPool::FreeCount(), free + 40);
    for (int i = 0; i < 40; ++i) {
        CLayer* layer = LayerPool::Take();
        EXPECT_EQ(layer->name, nullptr);
        EXPECT_EQ(layer->id, -1);
        LayerPool::Give(layer);
    }
}

TEST_F(LayerManagerTest, ElementsAtADepthUseAnExistingLayerOrADynamicOne) {
    CLayer* fixed = LayerManager::CreateLayer(room, 4, nullptr);
    EXPECT_NE(LayerManager::AddElementAtDepth(room, 4, new CLayerSpriteElement, false, false), -1);
    EXPECT_EQ(fixed->elementCount, 1);
    auto* orphan = new CLayerSpriteElement;
    // No layer lies at depth 6 and the last argument forbids making one, so the result is -1. The
    // element was not taken over, and the caller still has to delete it.
    EXPECT_EQ(LayerManager::AddElementAtDepth(room, 6, orphan, false, false), -1);
    delete orphan;
    // With the last argument true, the layer at depth 4 is passed over because it isn't dynamic,
    // and a second layer is made at the same depth.
    const int32_t id = LayerManager::AddElementAtDepth(room, 4, new CLayerSpriteElement, false, true);
    CLayer* dynamic = nullptr;
    LayerManager::GetElementById(room, id, &dynamic);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_NE(dynamic, fixed);
    EXPECT_EQ(dynamic->dynamic, 1);
    // Removing its last element with the empty-layer option destroys the dynamic layer.
    LayerManager::RemoveElement(room, id, true, false);
    // Two layers existed before the removal. The one left is fixed, which still holds its own
    // element.
    EXPECT_EQ(room->layerCount, 1);
}

}  // namespace
}  // namespace tw
