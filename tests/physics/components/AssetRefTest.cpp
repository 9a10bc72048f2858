// The asset-reference conversions over the game's resources: ToAssetIndex for objects (references,
// numbers with their deprecation warning, refused values) and ValueToSprite.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ComponentsGame.h"
#include "ScriptCalls.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Converters.h"

namespace tw::physics_test {
namespace {

// Checks how script values turn into asset indices and sprite pointers, and what the conversions
// print or raise on the way. The fixture loads the shared game before the first test, because the
// cases look up assets such as obj_sensor and spr_crate by their global names. Output is captured
// around the conversions under test, so a stray or missing warning fails a test just as a wrong
// index does.
class AssetRefTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadComponentsGame(); }
};

const std::string kWarning =
    "Deprecated: using a numeric id as a resource ref will no longer be possible in future updates";

TEST_F(AssetRefTest, ObjectReferencesAndNumbersGiveIndicesWithTheWarningOnlyForNumbers) {
    struct Case {
        const char* what;
        twval value;
        int32_t index;
        bool warns;
    };
    // Asked for an object, a sprite or room reference gives -1 silently. Fractions are cut toward
    // zero, so 3.9 gives 3 and -1.5 gives -1. NaN ends at the lowest int32 and still warns, so a
    // negative result alone doesn't mean silence.
    const Case cases[] = {
        {"an object reference", Global("obj_sensor"), kSensor, false},
        {"a sprite reference", Global("spr_crate"), -1, false},
        {"a room reference", Global("rm_world"), -1, false},
        {"the integer 3", BoxInt32(3), 3, true},
        {"the double 3.9", BoxDouble(3.9), 3, true},
        {"the integer -1", BoxInt32(-1), -1, false},
        {"the double -1", BoxDouble(-1), -1, false},
        {"the double -1.5", BoxDouble(-1.5), -1, false},
        {"NaN", BoxDouble(std::numeric_limits<double>::quiet_NaN()), std::numeric_limits<int32_t>::min(), true},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ToAssetIndex<CObjectTW>(c.value), c.index) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warns ? kWarning : "") << c.what;
    }
}

TEST_F(AssetRefTest, OtherValuesAreNoAssetReference) {
    test::RecordErrors errors;
    const twval values[] = {kUndefined, kTrue, kNull, test::Str("obj_crate"), BoxObject(nullptr)};
    for (const twval& v : values) {
        const std::string raised = test::RaisedBy([&] { ToAssetIndex<CObjectTW>(v); });
        EXPECT_NE(raised.find("value was not an asset ref"), std::string::npos) << v.bits << ": " << raised;
    }
}

TEST_F(AssetRefTest, ValueToSpriteTakesOnlySpriteReferences) {
    CSpriteTW* crate = ValueToSprite(Global("spr_crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate, GetSprite(0));
    testing::internal::CaptureStdout();
    // Zero is the index of spr_crate, yet a plain 0 is refused: only a reference counts, and the
    // refusal prints no deprecation warning.
    for (const twval& v : {BoxDouble(0), BoxInt32(0), test::Str("spr_crate"), kUndefined, Global("obj_crate"),
                           BoxObject(nullptr)})
        EXPECT_EQ(ValueToSprite(v), nullptr) << v.bits;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace tw::physics_test
