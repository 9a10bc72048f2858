// Residency of textures: look-ups that request loads, the placeholder and fallback a texture borrows
// while it is not loaded, unloading, internal groups, and the group list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GpuFixture.h"
#include "LogCapture.h"
#include "render/TextureFactory.h"
#include "render/TextureGroup.h"
#include "render/TextureLoadManager.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"

namespace tw {
namespace {

// Tests here change two things that outlive a single test, the load manager behind Get() and the
// group list, so TearDown resets both before the next test starts.
class TextureResidencyTest : public twtest::GpuTest {
protected:
    // The base TearDown comes last, so requests and groups go while what GpuTest set up still
    // stands.
    void TearDown() override {
        TextureLoadManager::Get().Reset();
        ClearTextureGroups();
        GpuTest::TearDown();
    }

    static int32_t MakeTexture(int32_t id, uint8_t value) {
        // Every byte of the 2 x 2 image, 16 in all, holds the value, so any one pixel byte tells a
        // test whose data it is looking at.
        const std::vector<uint8_t> pixels(2 * 2 * 4, value);
        return CreateTextureFromData(id, 2, 2, pixels.data(), int64_t(pixels.size()), kTextureFormatRGBA8);
    }

    // A group of the name and type over the texture ids, appended to the list; returns its index.
    static int32_t AddGroup(const char* name, int32_t type, std::vector<int32_t> ids, const char* directory = "") {
        auto* group = new TextureGroupInfo;
        group->name = name;
        group->type = type;
        // Only a default group starts out loaded. Any other type starts at 0, so that a look-up of
        // its textures has something to request.
        group->loaded = type == kTextureGroupDefault ? 1 : 0;
        group->directory = directory;
        group->extension = "png";
        group->textureIds = std::move(ids);
        AddTextureGroup(group);
        // The new group is the last one, so the index is the count less one: 0 for the first group
        // of a test.
        return TextureGroupCount() - 1;
    }

    TextureLoadManager& manager = TextureLoadManager::Get();
};

TEST_F(TextureResidencyTest, AnAbsentIdIsNullWithoutARequest) {
    EXPECT_EQ(GetTexture(404), nullptr);
    EXPECT_EQ(GetTexture(404, true, true, false, true), nullptr);
    EXPECT_EQ(manager.PendingFileRequests(), 0);
    EXPECT_EQ(manager.PendingGroupRequests(), 0);
}

TEST_F(TextureResidencyTest, AnEmptyTextureDrawsWithThePlaceholderUntilLoadedAndUnloadingKeepsThePlaceholder) {
    MakeTexture(9, 200);
    // Byte value 200 marks the data of texture 9, which the last check of this test looks for.
    manager.placeholderTextureId = 9;
    EXPECT_EQ(CreateEmptyTexture(5), 5);
    const Texture* empty = FindTexture(5);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 1);
    EXPECT_EQ(empty->data, nullptr);

    Texture* shown = GetTexture(5);
    // The look-up returns texture 5's own record, not that of 9. Only the data is borrowed, which
    // is why GetTextureId answers 9 below.
    ASSERT_EQ(shown, empty);
    EXPECT_EQ(shown->placeholder, 1);
    EXPECT_EQ(GetTextureId(shown), 9);  // drawn with the placeholder's GPU texture
    // Its load was requested once, asynchronously, and stays pending.
    EXPECT_EQ(manager.PendingFileRequests(), 1);
    EXPECT_GE(manager.FindFileRequestForTexture(5, false), 0);
    // A second look-up finds the pending request and must not queue another.
    GetTexture(5);
    EXPECT_EQ(manager.PendingFileRequests(), 1);

    // The borrower only lets go of the data. Texture 9 owns it, so freeing it here would leave 9
    // with a dangling pointer; the pixel read at the end would show that.
    UnloadTexture(5);
    EXPECT_EQ(shown->data, nullptr);
    // Unloading a single texture also clears active, unlike UnloadGroup, which leaves it at 1.
    EXPECT_EQ(shown->active, 0);
    const Texture* placeholder = FindTexture(9);
    ASSERT_NE(placeholder->data, nullptr);
    ASSERT_NE(placeholder->data->image, nullptr);
    EXPECT_EQ(placeholder->data->image->pixels[0], 200);
}

TEST_F(TextureResidencyTest, WithoutAPlaceholderTheFallbackStandsInAndWithoutEitherNothing) {
    CreateEmptyTexture(5);
    // The record exists, but with neither a placeholder nor a fallback to borrow from, the look-up
    // gives null.
    EXPECT_EQ(GetTexture(5), nullptr);
    MakeTexture(30, 7);
    manager.fallbackTexture = FindTexture(30);
    // Id 31 has no record, so the look-up has to go on to the fallback, texture 30. The
    // placeholder flag is set for data borrowed from either source.
    manager.placeholderTextureId = 31;  // names nothing
    const Texture* shown = GetTexture(5);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(GetTextureId(shown), 30);
    EXPECT_EQ(shown->placeholder, 1);
}

TEST_F(TextureResidencyTest, UnloadingATextureOthersBorrowLeavesThemWithoutData) {
    MakeTexture(9, 1);
    manager.placeholderTextureId = 9;
    CreateEmptyTexture(5);
    Texture* shown = GetTexture(5);
    ASSERT_NE(shown, nullptr);
    // Texture 5 points at data that this call frees, so unloading must also clear the borrowers.
    // With no data left, GetTextureId answers -1.
    UnloadTexture(9);
    // The borrower does not keep a pointer to the freed data.
    EXPECT_EQ(shown->data, nullptr);
    EXPECT_EQ(shown->placeholder, 0);
    EXPECT_EQ(GetTextureId(shown), -1);
}

TEST_F(TextureResidencyTest, AnInactiveTextureWithItsOwnDataIsReturnedWithAStateError) {
    MakeTexture(7, 1);
    // Cleared by hand, so the record has data of its own but is not active, a combination that the
    // look-up reports.
    FindTexture(7)->active = 0;
    test::LogCapture log(log::kError);
    Texture* t = GetTexture(7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(GetTextureId(t), 7);
    EXPECT_EQ(log.Text(), "State error for texture 7\n");
    // The two calls treat this state differently: GetTexture still returns the record, while
    // EnsureTextureResident answers false and sets the pointer, not null until now, to null.
    EXPECT_FALSE(EnsureTextureResident(7, false, false, false, true, &t));
    EXPECT_EQ(t, nullptr);
}

TEST_F(TextureResidencyTest, InternalGroupsTakeTheLoadPathWhenLoadingOnDemandIsOff) {
    CreateEmptyTexture(11);
    CreateEmptyTexture(12);
    // Both groups have type 2, so the internal mark can only come from the name: "__VX__" earns it
    // and "__VX" without the closing underscores does not.
    const int32_t internal = AddGroup("__VX__glyphs", 2, {11});
    // Id 404 has no record but keeps its place in the list, so texture 12 gets index 1, not 0.
    const int32_t plain = AddGroup("__VXlevels", 2, {404, 12});
    AssignTexturesToGroups();
    EXPECT_EQ(FindTexture(11)->internalGroup, 1);
    EXPECT_EQ(FindTexture(11)->groupIndex, internal);
    EXPECT_EQ(FindTexture(12)->internalGroup, 0);
    EXPECT_EQ(FindTexture(12)->groupIndex, plain);
    EXPECT_EQ(FindTexture(12)->indexInGroup, 1);

    // With autoload off, texture 12 queues nothing and the count stays 0; texture 11, in the
    // internal group, brings it to 1, and the explicit request for 12 to 2.
    manager.autoload = false;
    EXPECT_FALSE(EnsureTextureResident(12, false, false, false, true, nullptr));
    EXPECT_EQ(manager.PendingFileRequests(), 0);
    EXPECT_FALSE(EnsureTextureResident(11, false, false, false, true, nullptr));
    EXPECT_EQ(manager.PendingFileRequests(), 1);
    // An explicit request loads too; accept-any answers true for any active record.
    EXPECT_TRUE(EnsureTextureResident(12, true, true, false, true, nullptr));
    EXPECT_EQ(manager.PendingFileRequests(), 2);
}

TEST_F(TextureResidencyTest, AnOnDemandGroupIsRequestedOnceAndALoadedOneCountsResident) {
    CreateEmptyTexture(20);
    CreateEmptyTexture(21);
    const int32_t group = AddGroup("Levels", kTextureGroupOnDemand, {20, 21});
    AssignTexturesToGroups();
    EXPECT_FALSE(EnsureTextureResident(20, false, false, false, true, nullptr));
    EXPECT_FALSE(EnsureTextureResident(21, false, false, false, true, nullptr));
    EXPECT_EQ(manager.PendingGroupRequests(), 1);
    // The group request's first step queues a file request for each of its textures.
    EXPECT_EQ(manager.PendingFileRequests(), 2);
    EXPECT_GE(manager.FindGroupRequestForGroup(group, false), 0);
    // Without the group preference the file is asked for, unless it already is.
    EXPECT_FALSE(EnsureTextureResident(20, false, false, false, false, nullptr));
    EXPECT_EQ(manager.PendingFileRequests(), 2);
    // Set by hand while no file has been loaded, so the true answer for texture 21 rests on the
    // group's flag.
    GetTextureGroup(group)->loaded = 1;
    EXPECT_TRUE(EnsureTextureResident(21, false, false, false, true, nullptr));
}

TEST_F(TextureResidencyTest, AFileThatCannotBeReadMarksTheTextureAndItsGroupFailed) {
    CreateEmptyTexture(20);
    const int32_t group = AddGroup("Missing", kTextureGroupOnDemand, {20}, "no-such-folder");
    AssignTexturesToGroups();
    // The third flag makes the load finish within the call, so the failure marks can be checked at
    // once and no group request is left pending.
    EXPECT_EQ(GetTexture(20, false, false, true, true), nullptr);
    EXPECT_EQ(FindTexture(20)->loadState, -1);
    EXPECT_EQ(FindTexture(20)->data, nullptr);
    EXPECT_EQ(GetTextureGroup(group)->failed, 1);
    EXPECT_EQ(GetTextureGroup(group)->loaded, 0);
    EXPECT_EQ(manager.PendingGroupRequests(), 0);
}

TEST_F(TextureResidencyTest, TextureFilesAreNamedByGroupDirectoryIndexAndExtension) {
    CreateEmptyTexture(1);
    CreateEmptyTexture(2);
    CreateEmptyTexture(3);
    // The number in a file name is the place in the group, not the texture id. Id 4 holds place 0,
    // so texture 1 becomes Levels_1, while texture 2, first in its group, becomes Menus_0. An
    // empty directory adds no slash.
    AddGroup("Levels", 1, {4, 1}, "dyn");
    AddGroup("Menus", 1, {2}, "");
    AssignTexturesToGroups();
    // Outside any group the name is built from fileNumber instead.
    FindTexture(3)->groupIndex = -1;
    FindTexture(3)->fileNumber = 12;
    EXPECT_EQ(TextureLoadManager::TextureFileName(*FindTexture(1)), "dyn/Levels_1.png");
    EXPECT_EQ(TextureLoadManager::TextureFileName(*FindTexture(2)), "Menus_0.png");
    EXPECT_EQ(TextureLoadManager::TextureFileName(*FindTexture(3)), "texture_12.vxtex");
}

TEST_F(TextureResidencyTest, GroupsAreFoundByExactNameFirstFirst) {
    AddGroup("Default", 0, {});
    AddGroup("levels", 1, {});
    AddGroup("Levels", 1, {});
    AddGroup("Levels", 1, {});
    int32_t index = -1;
    // Index 1 differs in case and index 3 is a later duplicate, so the match is index 2.
    EXPECT_EQ(FindTextureGroupByName("Levels", &index), GetTextureGroup(2));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(FindTextureGroupByName("LEVELS"), nullptr);
    EXPECT_EQ(FindTextureGroupByName(nullptr), nullptr);
    // Four groups make 0 to 3 valid; -1 and 4 are the nearest indices outside and give null.
    EXPECT_EQ(GetTextureGroup(-1), nullptr);
    EXPECT_EQ(GetTextureGroup(4), nullptr);
}

TEST_F(TextureResidencyTest, UnloadingADynamicGroupUnloadsItsTexturesButADefaultGroupStays) {
    MakeTexture(40, 1);
    MakeTexture(41, 2);
    const int32_t dynamic = AddGroup("Levels", kTextureGroupOnDemand, {40});
    const int32_t fixed = AddGroup("Default", kTextureGroupDefault, {41});
    // The group was never marked loaded, yet unloading it succeeds and frees its texture's data. A
    // default group and an index that names no group are both refused with false.
    EXPECT_TRUE(manager.UnloadGroup(dynamic));
    EXPECT_EQ(FindTexture(40)->data, nullptr);
    // Still active: the texture loads again when it is next used.
    EXPECT_EQ(FindTexture(40)->active, 1);
    EXPECT_FALSE(manager.UnloadGroup(fixed));
    EXPECT_NE(FindTexture(41)->data, nullptr);
    EXPECT_FALSE(manager.UnloadGroup(99));
}

}  // namespace
}  // namespace tw
