// The nine-slice object as scripts see it: its six properties on the wrapper, the tile-mode rules
// and messages, and which stores mark the geometry cache stale.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScriptCalls.h"
#include "sprites/NineSlice.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {
namespace {

using namespace tw::test;

// Fixture that gives each test a fresh nine-slice object. Get and Set go through the wrapper's
// OpGet and OpSet, as script property access does, while the tests use data directly to prepare a
// state or look at fields behind the properties.
class NineSlice : public testing::Test {
protected:
    void SetUp() override {
        data = new CNineSliceData;
        wrapper = data->GetWrapper();
    }
    twval Get(const char* name) { return wrapper->OpGet(InternAtom(name)); }
    void Set(const char* name, twval value) { wrapper->OpSet(InternAtom(name), value); }
    // Reads the modes back through the tilemode property. If that gives no array, the failure is
    // recorded and the result stays empty, because the loop tests the pointer before using it.
    std::vector<int32_t> Modes() {
        std::vector<int32_t> modes;
        VXArray* array = ValueAs<VXArray>(Get("tilemode"));
        EXPECT_NE(array, nullptr);
        for (uint64_t i = 0; array && i < array->Length(); ++i) modes.push_back(ValueInt32(array->Get(i)));
        return modes;
    }

    CNineSliceData* data = nullptr;
    VXObjectBase* wrapper = nullptr;

private:
    RecordErrors errors_;
};

TEST_F(NineSlice, NewObjectsHoldTheDefaults) {
    for (const char* inset : {"left", "top", "right", "bottom"}) EXPECT_EQ(Get(inset), BoxInt32(0)) << inset;
    EXPECT_EQ(Get("enabled"), kFalse);
    EXPECT_EQ(Modes(), std::vector<int32_t>(5, 0));
    EXPECT_TRUE(data->cacheStale);
    // The data can be reached from the wrapper object or from the boxed leaf; other values give
    // null rather than an error.
    EXPECT_EQ(ValueToNineSliceData(BoxObject(wrapper)), data);
    EXPECT_EQ(ValueToNineSliceData(BoxLeaf(data)), data);
    EXPECT_EQ(ValueToNineSliceData(BoxInt32(5)), nullptr);
    EXPECT_EQ(ValueToNineSliceData(BoxObject(NewEmptyObject())), nullptr);
}

TEST_F(NineSlice, TileModeArraysReplaceInvalidModesWithStretch) {
    test::LogCapture log;
    // Slots 2 and 3 receive 9 and -1, so both become 0 with one log line each, in slot order. The
    // double 4 is accepted as mode 4.
    Set("tilemode", ArrayValue({BoxInt32(1), BoxInt32(2), BoxInt32(9), BoxInt32(-1), BoxDouble(4)}));
    EXPECT_EQ(Modes(), (std::vector<int32_t>{1, 2, 0, 0, 4}));
    EXPECT_EQ(log.Text(),
              "Invalid mode (9) passed to tilemode property in nineslice, defaulting to stretch mode\n"
              "Invalid mode (-1) passed to tilemode property in nineslice, defaulting to stretch mode\n");

    // Four elements are one too few. The store raises and leaves the earlier modes in place, which
    // the last check of this test confirms.
    EXPECT_EQ(RaisedBy([&] {
                  Set("tilemode", ArrayValue({BoxInt32(1), BoxInt32(1), BoxInt32(1), BoxInt32(1)}));
              }),
              "0:Array passed to tilemode property is too small - should have 5 elements");
    // Anything but an array is ignored.
    Set("tilemode", BoxInt32(3));
    EXPECT_EQ(Modes(), (std::vector<int32_t>{1, 2, 0, 0, 4}));
}

TEST_F(NineSlice, TileModeElementsAreCheckedAgainstFiveSlots) {
    // Index and mode are both 4 in the read below: the centre is slot 4, and kNineSliceHide has
    // the value 4.
    data->tileModes[kNineSliceCentre] = kNineSliceHide;
    twval self = BoxObject(wrapper);
    twval index = BoxInt32(4);
    EXPECT_EQ(NineSliceGetTileMode(self, kUndefined, 1, &index), BoxInt32(4));
    // The nearest bad index on each side of the valid range 0 to 4.
    for (int32_t bad : {5, -1}) {
        index = BoxInt32(bad);
        EXPECT_EQ(RaisedBy([&] { NineSliceGetTileMode(self, kUndefined, 1, &index); }),
                  fmt::format("0:trying to access index {} from an array with 5 elements", bad));
    }
    // Element stores are not range-checked, and mark the cache.
    data->cacheStale = false;
    // The index comes first, then the mode: slot 2 is the right edge and takes the 7 as it is.
    twval store[2] = {BoxInt32(2), BoxInt32(7)};
    NineSliceSetTileMode(self, kUndefined, 2, store);
    EXPECT_EQ(data->tileModes[kNineSliceRight], 7);
    EXPECT_TRUE(data->cacheStale);
    store[0] = BoxInt32(5);
    EXPECT_EQ(RaisedBy([&] { NineSliceSetTileMode(self, kUndefined, 2, store); }),
              "0:trying to access index 5 from an array with 5 elements");
}

TEST_F(NineSlice, InsetsMarkTheCacheStaleAndEnabledDoesNot) {
    // BeginGeometry clears the stale mark and remembers its arguments, so asking again with the
    // same four needs no rebuild, while a height of 33 instead of 32 does.
    data->BeginGeometry(64, 32, 3, 1);
    EXPECT_FALSE(data->cacheStale);
    EXPECT_FALSE(data->NeedsGeometry(64, 32, 3, 1));
    EXPECT_TRUE(data->NeedsGeometry(64, 33, 3, 1));
    Set("enabled", kTrue);
    EXPECT_TRUE(data->enabled);
    EXPECT_FALSE(data->cacheStale);
    // Insets are whole numbers: 6.7 is cut to 6, not rounded to 7.
    Set("left", BoxDouble(6.7));
    EXPECT_EQ(data->left, 6);
    EXPECT_TRUE(data->cacheStale);
}

TEST_F(NineSlice, PropertiesRefuseOtherReceivers) {
    twval plain = BoxObject(NewEmptyObject());
    EXPECT_EQ(RaisedBy([&] { NineSliceGetTileMode(plain, kUndefined, 0, nullptr); }), "5:type error");
    // Another object that inherits the properties does not pass for a nine-slice object.
    VXObjectBase* heir = NewEmptyObject();
    // The property is found through the prototype, but the receiver is still heir, which has no
    // nine-slice data. It must raise rather than answer with the wrapper's inset.
    heir->SetPrototypeRaw(BoxObject(wrapper));
    EXPECT_EQ(RaisedBy([&] { heir->OpGet(InternAtom("left")); }), "5:type error");
}

TEST_F(NineSlice, GeometryGrowsByDoubling) {
    data->BeginGeometry(10, 10, 0, 0);
    // Each vertex takes two floats in both arrays, so the fifth, i = 4, starts at index 8: its x
    // of 4 is positions[8], and its last coordinate, 4 / 4 = 1, is textureCoordinates[9].
    for (int32_t i = 0; i < 5; ++i) data->AddVertex(float(i), 0, 0, float(i) / 4);
    EXPECT_EQ(data->vertexCount, 5);
    EXPECT_EQ(data->vertexCapacity, 8);
    EXPECT_EQ(data->positions[8], 4.0f);
    EXPECT_EQ(data->textureCoordinates[9], 1.0f);
    // Beginning again drops the vertices of the previous pass.
    data->BeginGeometry(10, 10, 0, 0);
    EXPECT_EQ(data->vertexCount, 0);
}

}  // namespace
}  // namespace tw
