/*
 * Checks the JSON skeleton reader against small fixture rigs and against text broken on purpose. A
 * rig name becomes atlas and JSON text; the atlas is built first, the reader is created on it, and
 * the parsed data comes back with the atlas and the reader's message in one LoadedRig. The tests
 * then look up bones, slots, attachments and timelines in that data and compare them with values
 * worked out by hand, much of it as flat float arrays. Later tests feed damaged, oversized or
 * deeply nested text and expect null data with a message, and the last follows attachment
 * ownership after the data is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoadFixtures.h"
#include "skeleton/SkeletonKit.h"

namespace {

using JsonAtlasPtr = std::unique_ptr<spAtlas, decltype(&spAtlas_dispose)>;
using JsonReaderPtr = std::unique_ptr<spSkeletonJson, decltype(&spSkeletonJson_dispose)>;
using JsonDataPtr = std::unique_ptr<spSkeletonData, decltype(&spSkeletonData_dispose)>;

// A rig read from its fixture files; `error` holds the reader's message.
struct LoadedRig {
    // Declared before data so that it is destroyed after it: members go in reverse order, and
    // region attachments in the data hold pointers to this atlas's regions. The deleter is a plain
    // function pointer, so it has to be passed even while the pointer is null.
    JsonAtlasPtr atlas{nullptr, spAtlas_dispose};
    JsonDataPtr data{nullptr, spSkeletonData_dispose};
    std::string error;
};

// A refused rig comes back as null data with the reason in error, so callers test data first and
// print error when the test fails. The atlas stays in the result because the attachments refer to
// it, while the reader lives only for this call.
LoadedRig ReadRigText(const std::string& atlasFile, const std::string& json) {
    LoadedRig rig;
    const std::string atlasText = ReadRigFile(atlasFile);
    rig.atlas.reset(spAtlas_create(atlasText.data(), static_cast<int>(atlasText.size()), "", nullptr));
    JsonReaderPtr reader(spSkeletonJson_create(rig.atlas.get()), spSkeletonJson_dispose);
    // An exact-size copy with no NUL after it: reading past the length trips the address sanitizer.
    const std::vector<char> bytes(json.begin(), json.end());
    // The length is the only end the reader gets. DamagedTextIsReadOrRefused also passes an empty
    // text, where bytes.data() may be null and the length is 0.
    rig.data.reset(spSkeletonJson_readSkeletonDataWithLength(reader.get(), bytes.data(), bytes.size()));
    // Copied into the result here because the reader, which owns the message, is disposed when
    // this function returns.
    rig.error = reader->error;
    return rig;
}

LoadedRig ReadRig(const std::string& name) { return ReadRigText(name + ".atlas", ReadRigFile(name + ".json")); }

// Finds an attachment by skin, slot and key. Skins index their entries by slot number, so the slot
// name is first turned into its index. A missing skin or slot gives null. The cast is unchecked: T
// must match what the fixture holds under that key, which is why several tests also compare the
// type field.
template <typename T>
T* AttachmentAs(const spSkeletonData* data, const char* skin, const char* slot, const char* name) {
    const spSkin* found = spSkeletonData_findSkin(data, skin);
    const spSlotData* slotData = spSkeletonData_findSlot(data, slot);
    if (!found || !slotData) return nullptr;
    return static_cast<T*>(spSkin_getAttachment(found, slotData->index, name));
}

// Returns the first timeline of the type, whichever bone, slot or constraint it drives, or null if
// there is none. An animation with several of one type needs its own loop, as
// DeformKeysAndConstraintTimelines has for its two deform timelines.
const spTimeline* FindTimeline(const spAnimation* animation, spTimelineType type) {
    for (const spTimeline* timeline : animation->timelines)
        if (timeline->type == type) return timeline;
    return nullptr;
}

TEST(SkeletonJson, ReadsBonesSlotsAndConstraints) {
    LoadedRig rig = ReadRig("load-arm");
    // A fatal check: without data the lines below would dereference null. The reader's message is
    // printed to show why the rig was refused.
    ASSERT_NE(rig.data, nullptr) << rig.error;
    EXPECT_EQ(rig.error, "");
    const spSkeletonData* data = rig.data.get();
    EXPECT_EQ(data->hash, "arm1");
    EXPECT_EQ(data->version, "4.0.64");
    EXPECT_FLOAT_EQ(data->x, -5);
    EXPECT_FLOAT_EQ(data->fps, 60);

    ASSERT_EQ(data->bones.size(), 4u);
    const spBoneData* upper = spSkeletonData_findBone(data, "upper");
    const spBoneData* lower = spSkeletonData_findBone(data, "lower");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper->index, 1);
    // Parents are pointers into the same bone list, so this compares identity, not just equal
    // contents.
    EXPECT_EQ(upper->parent, data->bones[0]);
    EXPECT_EQ(lower->parent, upper);
    EXPECT_FLOAT_EQ(upper->rotation, 30);
    EXPECT_FLOAT_EQ(upper->scaleX, 2);
    EXPECT_FLOAT_EQ(upper->scaleY, 1);  // default
    EXPECT_FLOAT_EQ(upper->shearY, 5);
    EXPECT_EQ(upper->transformMode, SP_TRANSFORMMODE_NORMAL);
    EXPECT_EQ(lower->transformMode, SP_TRANSFORMMODE_NOSCALE);
    EXPECT_TRUE(lower->skinRequired);

    const spSlotData* slot = spSkeletonData_findSlot(data, "lower");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->index, 1);
    EXPECT_EQ(slot->boneData, lower);
    EXPECT_EQ(slot->attachmentName, "lower");
    // A colour channel is a byte divided by 255, so 128 becomes about 0.502 rather than exactly
    // one half.
    EXPECT_FLOAT_EQ(slot->color.g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(slot->color.a, 128 / 255.0f);
    EXPECT_TRUE(slot->hasDarkColor);
    EXPECT_FLOAT_EQ(slot->darkColor.b, 0x30 / 255.0f);
    EXPECT_EQ(slot->blendMode, SP_BLEND_MODE_ADDITIVE);
    const spSlotData* extra = spSkeletonData_findSlot(data, "extra");
    EXPECT_EQ(extra->attachmentName, "");
    EXPECT_FALSE(extra->hasDarkColor);
    EXPECT_FLOAT_EQ(extra->color.a, 1);

    const spIkConstraintData* ik = spSkeletonData_findIkConstraint(data, "reach");
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(ik->order, 2);
    // The constraint's bones are the skeleton's own bone objects, in chain order, so the vectors
    // are compared by address.
    EXPECT_EQ(ik->bones, (std::vector<spBoneData*>{data->bones[1], data->bones[2]}));
    EXPECT_EQ(ik->target, data->bones[3]);
    EXPECT_EQ(ik->bendDirection, -1);
    EXPECT_FLOAT_EQ(ik->softness, 3);
    EXPECT_TRUE(ik->stretch);
    EXPECT_FALSE(ik->compress);
    EXPECT_FLOAT_EQ(ik->mix, 1);

    const spTransformConstraintData* follow = spSkeletonData_findTransformConstraint(data, "follow");
    ASSERT_NE(follow, nullptr);
    EXPECT_FLOAT_EQ(follow->mixX, 0.5f);
    EXPECT_FLOAT_EQ(follow->mixY, 0.5f);  // follows mixX when absent
    EXPECT_FLOAT_EQ(follow->mixScaleY, 0.25f);
    EXPECT_FLOAT_EQ(follow->mixRotate, 1);
    EXPECT_FLOAT_EQ(follow->offsetRotation, 45);
    EXPECT_FLOAT_EQ(follow->offsetX, 2);
    EXPECT_TRUE(follow->local);
    EXPECT_FALSE(follow->relative);
    // Each kind of constraint is looked up separately: "follow" exists as a transform constraint,
    // so asking for a path constraint of that name must give null.
    EXPECT_EQ(spSkeletonData_findPathConstraint(data, "follow"), nullptr);
}

// Region uvs worked by hand from load-arm.atlas (64x32 page): "upper" spans u 0..0.25, v
// 0..0.25; "lower" is packed turned at u 0.25..0.5, v 0..0.25, its image top along the left side.
TEST(SkeletonJson, RegionAttachmentsTakeTheirRegions) {
    LoadedRig rig = ReadRig("load-arm");
    ASSERT_NE(rig.data, nullptr) << rig.error;
    const spSkeletonData* data = rig.data.get();
    ASSERT_EQ(data->skins.size(), 2u);
    // The default skin is a second pointer to an entry of skins, not a separate copy.
    ASSERT_EQ(data->defaultSkin, data->skins[0]);

    auto* upper = AttachmentAs<spRegionAttachment>(data, "default", "upper", "upper");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->type, SP_ATTACHMENT_REGION);
    // The attachment points at the atlas's own region object, which ties its use to the atlas's
    // lifetime.
    EXPECT_EQ(upper->rendererObject, spAtlas_findRegion(rig.atlas.get(), "upper"));
    EXPECT_FLOAT_EQ(upper->x, 5);
    EXPECT_FLOAT_EQ(upper->width, 16);
    // Four u, v pairs. v grows downward on the page, so the bottom left corner is (0, 0.25) and
    // the upper left is (0, 0).
    const float upperUvs[8] = {0, 0.25f, 0, 0, 0.25f, 0, 0.25f, 0.25f};  // BL, UL, UR, BR
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(upper->uvs[i], upperUvs[i]) << i;

    auto* lower = AttachmentAs<spRegionAttachment>(data, "default", "lower", "lower");
    ASSERT_NE(lower, nullptr);
    // Same corner order as above. The image's upper left is (0.25, 0.25) and its upper right
    // (0.25, 0), so its top edge runs up the left side of the packed rectangle.
    const float lowerUvs[8] = {0.5f, 0.25f, 0.25f, 0.25f, 0.25f, 0, 0.5f, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(lower->uvs[i], lowerUvs[i]) << i;
    EXPECT_FLOAT_EQ(lower->regionOffsetX, 1);
    EXPECT_FLOAT_EQ(lower->regionOriginalHeight, 20);
    EXPECT_FLOAT_EQ(lower->rotation, -90);

    const spSkin* armoured = spSkeletonData_findSkin(data, "armoured");
    ASSERT_NE(armoured, nullptr);
    EXPECT_EQ(armoured->bones, (std::vector<spBoneData*>{data->bones[2]}));
    ASSERT_EQ(armoured->ikConstraints.size(), 1u);
    // The same slot and key as in the default skin, but a different attachment. Its path, not its
    // key, selects the atlas region, so "upper" here draws the region "skin".
    auto* skinned = AttachmentAs<spRegionAttachment>(data, "armoured", "upper", "upper");
    ASSERT_NE(skinned, nullptr);
    EXPECT_EQ(skinned->path, "skin");
    EXPECT_EQ(skinned->rendererObject, spAtlas_findRegion(rig.atlas.get(), "skin"));
    EXPECT_FLOAT_EQ(skinned->color.r, 0);
    EXPECT_EQ(spSkeletonData_findSkin(data, "missing"), nullptr);
}

TEST(SkeletonJson, ReadsTimelinesCurvesAndEvents) {
    LoadedRig rig = ReadRig("load-arm");
    ASSERT_NE(rig.data, nullptr) << rig.error;
    const spAnimation* swing = spSkeletonData_findAnimation(rig.data.get(), "swing");
    ASSERT_NE(swing, nullptr);
    EXPECT_FLOAT_EQ(swing->duration, 2);  // the rgba key at 2 s is the last
    EXPECT_FLOAT_EQ(spSkeletonData_findAnimation(rig.data.get(), "idle")->duration, 0);

    const spTimeline* rotate = FindTimeline(swing, SP_TIMELINE_ROTATE);
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->index, 1);
    // Frames are one flat array with each key's time first and its values after it. Here that is 0
    // degrees at 0 s and 90 degrees at 1 s.
    EXPECT_EQ(rotate->frames, (std::vector<float>{0, 0, 1, 90}));
    // Key 0's Bezier follows the two curve kinds: from (0 s, 0) to (1 s, 90) through the handles.
    ASSERT_EQ(rotate->curves.size(), 2u + SP_BEZIER_SIZE);
    // The curves array opens with one entry per key giving its curve kind. A Bezier entry is
    // SP_CURVE_BEZIER plus the index where its floats start, which is 2 here because two keys take
    // the first two places.
    EXPECT_EQ(rotate->curves[0], SP_CURVE_BEZIER + 2);
    EXPECT_EQ(std::vector<float>(rotate->curves.begin() + 2, rotate->curves.end()),
              (std::vector<float>{0, 0, 0.25f, 10, 0.75f, 80, 1, 90}));

    const spTimeline* translate = FindTimeline(swing, SP_TIMELINE_TRANSLATE);
    ASSERT_NE(translate, nullptr);
    EXPECT_EQ(translate->frameEntries, 3);
    // Three floats per key, time, x and y: (1, 2) at 0 s, (3, 0) at 0.5 s and (4, 4) at 1 s.
    EXPECT_EQ(translate->frames, (std::vector<float>{0, 1, 2, 0.5f, 3, 0, 1, 4, 4}));
    EXPECT_EQ(translate->curves[0], SP_CURVE_STEPPED);
    // Key 1 curves x and y separately: one Bezier per value, both from 0.5 s to 1 s.
    EXPECT_EQ(translate->curves[1], SP_CURVE_BEZIER + 3);
    // Each run holds the start point, two handles and the end point as time and value pairs.
    // Floats 3 to 10 take x from 3 to 4, and floats 11 to 18 take y from 0 to 4.
    EXPECT_EQ(std::vector<float>(translate->curves.begin() + 3, translate->curves.end()),
              (std::vector<float>{0.5f, 3, 0.6f, 3, 0.7f, 1, 1, 4, 0.5f, 0, 0.8f, 1, 0.9f, 2, 1, 4}));

    // IK keys: mix, softness, bend direction, compress, stretch; only mix and softness take curves.
    const spTimeline* ik = FindTimeline(swing, SP_TIMELINE_IKCONSTRAINT);
    ASSERT_NE(ik, nullptr);
    // Six floats per key, with the flags stored as 0 or 1. The first key is mix 0.5, softness 2
    // and bend -1 at 0 s; the second is mix 1, softness 0 and bend 1 at 1 s.
    EXPECT_EQ(ik->frames, (std::vector<float>{0, 0.5f, 2, -1, 0, 0, 1, 1, 0, 1, 0, 0}));
    // The first run eases mix from 0.5 to 1, the second softness from 2 to 0.
    EXPECT_EQ(std::vector<float>(ik->curves.begin() + 2, ik->curves.end()),
              (std::vector<float>{0, 0.5f, 0.1f, 0.6f, 0.4f, 0.9f, 1, 1, 0, 2, 0.2f, 2.5f, 0.8f, 3.5f, 1, 0}));
    const spTimeline* transform = FindTimeline(swing, SP_TIMELINE_TRANSFORMCONSTRAINT);
    ASSERT_NE(transform, nullptr);
    // One key of seven floats: its time and then six mixes.
    EXPECT_EQ(transform->frames, (std::vector<float>{0, 0.5f, 0.25f, 0.25f, 1, 1, 1}));
    const spTimeline* rgb2 = FindTimeline(swing, SP_TIMELINE_RGB2);
    ASSERT_NE(rgb2, nullptr);
    // A single key at 0 s: three floats for the light colour, then three for the dark one, with no
    // alpha among them.
    EXPECT_EQ(rgb2->frames, (std::vector<float>{0, 1, 0, 0, 0, 1, 128 / 255.0f}));

    const spTimeline* attachment = FindTimeline(swing, SP_TIMELINE_ATTACHMENT);
    ASSERT_NE(attachment, nullptr);
    // The meaning of index depends on the timeline type. Here 1 is the slot "lower", while in the
    // rotate timeline above 1 is the bone "upper".
    EXPECT_EQ(attachment->index, 1);
    EXPECT_EQ(attachment->attachmentNames, (std::vector<std::string>{"", "lower"}));

    const spTimeline* rgba = FindTimeline(swing, SP_TIMELINE_RGBA);
    ASSERT_NE(rgba, nullptr);
    // Five floats per key, time and then four channels: red at partial alpha at 0 s, and opaque
    // green at 2 s.
    EXPECT_EQ(rgba->frames, (std::vector<float>{0, 1, 0, 0, 128 / 255.0f, 2, 0, 1, 0, 1}));

    // "upper" moves two places down the draw order; the rest keep theirs in order.
    const spTimeline* drawOrder = FindTimeline(swing, SP_TIMELINE_DRAWORDER);
    ASSERT_NE(drawOrder, nullptr);
    ASSERT_EQ(drawOrder->drawOrders.size(), 2u);
    // Entry i is the index of the slot drawn at place i. Slot 0 moves to place 2, so slots 1 and 2
    // each move up one.
    EXPECT_EQ(drawOrder->drawOrders[0], (std::vector<int>{1, 2, 0}));
    // An empty list stands for the setup order, so code that walks draw orders must not take every
    // list to be as long as the slot count.
    EXPECT_TRUE(drawOrder->drawOrders[1].empty());

    const spTimeline* events = FindTimeline(swing, SP_TIMELINE_EVENT);
    ASSERT_NE(events, nullptr);
    // Pins the enum's numeric value, so adding a timeline type ahead of this one fails here.
    EXPECT_EQ(events->type, 23);
    ASSERT_EQ(events->events.size(), 2u);
    const spEvent* first = events->events[0];
    EXPECT_EQ(first->data, spSkeletonData_findEvent(rig.data.get(), "hit"));
    EXPECT_FLOAT_EQ(first->time, 0.5f);
    EXPECT_EQ(first->intValue, 7);
    EXPECT_FLOAT_EQ(first->floatValue, 0.5f);
    EXPECT_EQ(first->stringValue, "thud");
    const spEvent* second = events->events[1];
    EXPECT_EQ(second->intValue, 9);
    EXPECT_FLOAT_EQ(second->floatValue, 0.5f);
    EXPECT_EQ(second->stringValue, "clang");
}

// A reader scale multiplies lengths and positions (and their curve values), not angles or mixes.
TEST(SkeletonJson, ScaleAppliesToLengthsOnly) {
    // Set up by hand instead of through ReadRigText because scale belongs to the reader and must
    // be set before it reads. This test also goes through the entry point that takes a
    // NUL-terminated string.
    const std::string atlasText = ReadRigFile("load-arm.atlas");
    JsonAtlasPtr atlas(spAtlas_create(atlasText.data(), static_cast<int>(atlasText.size()), "", nullptr),
                       spAtlas_dispose);
    JsonReaderPtr reader(spSkeletonJson_create(atlas.get()), spSkeletonJson_dispose);
    reader->scale = 2;
    // The temporary string from ReadRigFile lives to the end of this full declaration, so c_str()
    // stays valid for the whole read.
    JsonDataPtr data(spSkeletonJson_readSkeletonData(reader.get(), ReadRigFile("load-arm.json").c_str()),
                     spSkeletonData_dispose);
    ASSERT_NE(data, nullptr) << reader->error;
    const spBoneData* upper = spSkeletonData_findBone(data.get(), "upper");
    EXPECT_FLOAT_EQ(upper->x, 2);
    EXPECT_FLOAT_EQ(upper->length, 20);
    EXPECT_FLOAT_EQ(upper->rotation, 30);
    // The unscaled fixture has softness 3 and, for the attachment below, width 16, as earlier
    // tests check. Doubled, they are 6 and 32.
    EXPECT_FLOAT_EQ(spSkeletonData_findIkConstraint(data.get(), "reach")->softness, 6);
    EXPECT_FLOAT_EQ(AttachmentAs<spRegionAttachment>(data.get(), "default", "upper", "upper")->width, 32);
    const spAnimation* swing = spSkeletonData_findAnimation(data.get(), "swing");
    const spTimeline* translate = FindTimeline(swing, SP_TIMELINE_TRANSLATE);
    // With three floats per key, index 4 is the x of key 1: 3 times 2 is 6.
    EXPECT_FLOAT_EQ(translate->frames[4], 6);
    // The x run starts at index 3, after the three curve kinds. Within it, offset 2 is the first
    // handle's time, which stays 0.6, and offset 3 is its value, which goes from 3 to 6.
    EXPECT_FLOAT_EQ(translate->curves[3 + 3], 6);  // the handle's value, not its time
    EXPECT_FLOAT_EQ(translate->curves[3 + 2], 0.6f);
    EXPECT_FLOAT_EQ(FindTimeline(swing, SP_TIMELINE_ROTATE)->frames[3], 90);
}

// load-mesh.atlas (32x16 page): "cloth" is 6x4 at (8, 4) trimmed from a 10x8 image, 1 in from
// the left and 2 up from the bottom, so the whole image spans u 0.21875..0.53125 and v
// 0.125..0.625 (worked by hand: u = 8/32 - 1/32 + ru * 10/32, v = 4/16 - 2/16 + rv * 8/16).
// "cloth90" is 6x4 packed turned at (0, 8): image top-left lands at the rectangle's bottom-left.
TEST(SkeletonJson, MeshesWeightsAndLinkedMeshes) {
    LoadedRig rig = ReadRig("load-mesh");
    ASSERT_NE(rig.data, nullptr) << rig.error;
    const spSkeletonData* data = rig.data.get();
    auto* cloth = AttachmentAs<spMeshAttachment>(data, "default", "cloth", "cloth");
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->type, SP_ATTACHMENT_MESH);
    // Counts floats, not vertices: four vertices with an x and a y each.
    EXPECT_EQ(cloth->worldVerticesLength, 8);
    // For each vertex, a count and then that many bone indices: bones 1 and 2; bone 1; bones 1, 2
    // and 3; bone 3. The counts add up to seven influences, each with an x, a y and a weight in
    // vertices, hence 7 times 3 floats.
    EXPECT_EQ(cloth->bones, (std::vector<int>{2, 1, 2, 1, 1, 3, 1, 2, 3, 1, 3}));
    EXPECT_EQ(cloth->vertices.size(), 7u * 3);
    EXPECT_EQ(cloth->triangles, (std::vector<unsigned short>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(cloth->hullLength, 8);
    // A mesh that is not linked answers to its own deform keys, so this points back at itself.
    EXPECT_EQ(cloth->deformAttachment, cloth);
    const std::vector<float> clothUvs = {0.21875f, 0.125f, 0.53125f, 0.125f, 0.53125f, 0.625f, 0.21875f, 0.625f};
    ASSERT_EQ(cloth->uvs.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(cloth->uvs[i], clothUvs[i]) << i;

    auto* turned = AttachmentAs<spMeshAttachment>(data, "alt", "cloth", "turned");
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->type, SP_ATTACHMENT_MESH);
    // A linked mesh takes its parent's vertices and triangles, but its uvs are worked out again
    // for its own region, as the values below show.
    EXPECT_EQ(turned->parentMesh, cloth);
    EXPECT_EQ(turned->vertices, cloth->vertices);
    EXPECT_EQ(turned->triangles, cloth->triangles);
    EXPECT_EQ(turned->deformAttachment, turned);  // "deform": false keeps its own keys
    // u = rv * 4/32, v = 0.5 + (1 - ru) * 6/16.
    const std::vector<float> turnedUvs = {0, 0.875f, 0, 0.5f, 0.125f, 0.5f, 0.125f, 0.875f};
    ASSERT_EQ(turned->uvs.size(), 8u);
    // For the image's top left corner, ru and rv are 0, giving u = 0 and v = 0.5 + 6/16 = 0.875.
    // At the top right ru is 1, so v falls to 0.5.
    for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(turned->uvs[i], turnedUvs[i]) << i;
    auto* follows = AttachmentAs<spMeshAttachment>(data, "alt", "cloth", "follows");
    ASSERT_NE(follows, nullptr);
    EXPECT_EQ(follows->deformAttachment, cloth);

    auto* box = AttachmentAs<spBoundingBoxAttachment>(data, "default", "box", "box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->type, SP_ATTACHMENT_BOUNDING_BOX);
    // An empty bones list marks unweighted vertices, which are plain x, y pairs with no weights.
    EXPECT_TRUE(box->bones.empty());
    EXPECT_EQ(box->vertices, (std::vector<float>{0, 0, 10, 0, 0, 10}));
    auto* path = AttachmentAs<spPathAttachment>(data, "default", "path", "path");
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->closed);
    EXPECT_FALSE(path->constantSpeed);
    EXPECT_EQ(path->lengths, (std::vector<float>{7, 9}));
    auto* point = AttachmentAs<spPointAttachment>(data, "default", "point", "point");
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->y, 4);
    EXPECT_FLOAT_EQ(point->rotation, 90);
    auto* clip = AttachmentAs<spClippingAttachment>(data, "default", "clip", "clip");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->endSlot, spSkeletonData_findSlot(data, "point"));

    const spPathConstraintData* along = spSkeletonData_findPathConstraint(data, "along");
    ASSERT_NE(along, nullptr);
    // A path constraint targets a slot, since the path is an attachment, whereas the IK
    // constraint's target above is a bone.
    EXPECT_EQ(along->target, spSkeletonData_findSlot(data, "path"));
    EXPECT_EQ(along->positionMode, SP_POSITION_MODE_FIXED);
    EXPECT_EQ(along->spacingMode, SP_SPACING_MODE_PERCENT);
    EXPECT_EQ(along->rotateMode, SP_ROTATE_MODE_CHAIN_SCALE);
    EXPECT_FLOAT_EQ(along->mixY, 0.25f);
}

// Deform keys: a weighted mesh keys offsets (7 bone influences, 14 floats); a plain box keys
// positions, so its setup vertices are added to what the key gives.
TEST(SkeletonJson, DeformKeysAndConstraintTimelines) {
    LoadedRig rig = ReadRig("load-mesh");
    ASSERT_NE(rig.data, nullptr) << rig.error;
    const spAnimation* wave = spSkeletonData_findAnimation(rig.data.get(), "wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_FLOAT_EQ(wave->duration, 1);
    // Collected by hand because FindTimeline would return only the first of the two. The checks
    // below rely on the order of the timelines: "cloth" first, then "box".
    std::vector<const spTimeline*> deforms;
    for (const spTimeline* timeline : wave->timelines)
        if (timeline->type == SP_TIMELINE_DEFORM) deforms.push_back(timeline);
    ASSERT_EQ(deforms.size(), 2u);
    const spTimeline* cloth = deforms[0];
    EXPECT_EQ(cloth->attachment, AttachmentAs<spVertexAttachment>(rig.data.get(), "default", "cloth", "cloth"));
    ASSERT_EQ(cloth->deformVertices.size(), 2u);
    std::vector<float> keyed(14, 0.0f);
    // Two floats per influence, so floats 2 and 3 are the offset of the second influence, which is
    // the first vertex's share from bone 2.
    keyed[2] = 1, keyed[3] = 2;
    EXPECT_EQ(cloth->deformVertices[0], keyed);
    // Offsets of zero leave the weighted mesh in its setup shape.
    EXPECT_EQ(cloth->deformVertices[1], std::vector<float>(14, 0.0f));
    // The curve eases from 0 (this key) to 1 (the next).
    EXPECT_EQ(cloth->curves[0], SP_CURVE_BEZIER + 2);
    EXPECT_EQ(std::vector<float>(cloth->curves.begin() + 2, cloth->curves.end()),
              (std::vector<float>{0, 0, 0.2f, 0.3f, 0.6f, 0.9f, 1, 1}));
    const spTimeline* box = deforms[1];
    EXPECT_EQ(box->index, 1);
    // The setup vertices are (0, 0), (10, 0) and (0, 10). The key adds 5 to the first y, and the
    // stored list is the finished positions.
    EXPECT_EQ(box->deformVertices[0], (std::vector<float>{0, 5, 10, 0, 0, 10}));

    const spTimeline* position = FindTimeline(wave, SP_TIMELINE_PATHCONSTRAINTPOSITION);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->index, 0);
    EXPECT_EQ(position->frames, (std::vector<float>{0, 2, 0.5f, 6}));
    const spTimeline* mix = FindTimeline(wave, SP_TIMELINE_PATHCONSTRAINTMIX);
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->frames, (std::vector<float>{0, 0.5f, 0.25f, 0.25f}));
}

// A key given twice under one slot: the later attachment wins, and a linked mesh dropped that way
// is not resolved after it is gone.
TEST(SkeletonJson, RepeatedAttachmentKeyKeepsTheLater) {
    std::string json = ReadRigFile("load-mesh.json");
    // Must match the fixture's text to the character, spaces included. If load-mesh.json is
    // reformatted, the check on the search result below stops the test.
    const std::string linked = R"("turned": { "type": "linkedmesh", "parent": "cloth", "skin": "default", "path": "cloth90", "deform": false },)";
    const size_t at = json.find(linked);
    ASSERT_NE(at, std::string::npos);
    // Inserted ahead of the existing entry, so the fixture's own one, with path "cloth90", becomes
    // the later of the two.
    json.insert(at, R"("turned": { "type": "linkedmesh", "parent": "cloth", "skin": "default", "path": "cloth" },)");
    LoadedRig rig = ReadRigText("load-mesh.atlas", json);
    ASSERT_NE(rig.data, nullptr) << rig.error;
    auto* turned = AttachmentAs<spMeshAttachment>(rig.data.get(), "alt", "cloth", "turned");
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->path, "cloth90");
    // The repeated key replaced its entry instead of adding a third.
    EXPECT_EQ(rig.data->skins[1]->entries.size(), 2u);
}

// Each damaged rig is refused with a message naming what is wrong, and nothing leaks.
TEST(SkeletonJson, RefusalsNameTheFault) {
    struct Case {
        const char* json;
        const char* error;  // a part of the message
    };
    // Every case is read with load-arm.atlas, so meshes naming "upper" find their region and fail
    // on the intended fault. A vertices list as long as uvs is plain; otherwise each vertex is a
    // count followed by bone, x, y and weight. The "sum to" case thus gives its first vertex
    // weights 0.5 and 0.2, which make 0.7 instead of 1. The triangle case uses index 3 with only
    // vertices 0 to 2.
    const Case cases[] = {
        {R"({"bones":[{"name":"a","parent":"ghost"}]})", "ghost"},
        // A parent listed after its child (a cycle cannot be written any other way).
        {R"({"bones":[{"name":"a","parent":"b"},{"name":"b","parent":"a"}]})", "\"b\""},
        {R"({"bones":[{"name":"a"},{"name":"a"}]})", "duplicate bone"},
        {R"({"bones":[{"name":"a","transform":"sideways"}]})", "sideways"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"nobody"}]})", "nobody"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a","color":"ff00zz00"}]})", "ff00zz00"},
        {R"({"bones":[{"name":"a"}],"ik":[{"name":"k","bones":["a"],"target":"far"}]})", "far"},
        {R"({"bones":[{"name":"a"}],"transform":[{"name":"t","bones":["lost"],"target":"a"}]})", "lost"},
        {R"({"bones":[{"name":"a"}],"path":[{"name":"p","bones":["a"],"target":"noslot"}]})", "noslot"},
        {R"({"bones":[{"name":"a"}],"skins":[{"name":"default","attachments":{"void":{"x":{}}}}]})", "void"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"upper","uvs":[0,0,1,0,1,1],
            "vertices":[1,7,0,0,1, 1,0,1,0,1, 1,0,1,1,1],"triangles":[0,1,2]}}}}]})", "bone index 7"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"upper","uvs":[0,0,1,0,1,1],
            "vertices":[2,0,0,0,0.5,0,1,1,0.2, 1,0,1,0,1, 1,0,1,1,1],"triangles":[0,1,2]}}}}]})", "sum to"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"upper","uvs":[0,0,1,0,1,1],
            "vertices":[1,0,0,0,1.5, 1,0,1,0,1, 1,0,1,1,1],"triangles":[0,1,2]}}}}]})", "weight"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"upper","uvs":[0,0,1,0,1,1],
            "vertices":[0,0,1,0,1,1],"triangles":[0,1,3]}}}}]})", "triangle index 3"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":[{"name":"default","attachments":{"s":{"b":{"type":"boundingbox","vertexCount":2000000000,
            "vertices":[0,0,1,0,1,1]}}}}]})", "vertex count"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":[{"name":"default","attachments":{"s":{"l":{"type":"linkedmesh","path":"upper","parent":"gone"}}}}]})",
         "parent mesh not found"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":[{"name":"default","attachments":{"s":{"x":{"type":"region","path":"nowhere"}}}}]})", "nowhere"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":[{"name":"default","attachments":{"s":{"x":{"type":"hologram"}}}}]})", "hologram"},
        {R"({"animations":{"a":{"events":[{"name":"nothing"}]}}})", "nothing"},
        {R"({"bones":[{"name":"a"}],"animations":{"a":{"bones":{"b":{"rotate":[{}]}}}}})", "\"b\""},
        {R"({"bones":[{"name":"a"}],"animations":{"a":{"bones":{"a":{"wobble":[{}]}}}}})", "wobble"},
        {R"({"animations":{"a":{"slots":{"s":{"rgba":[{}]}}}}})", "\"s\""},
        {R"({"animations":{"a":{"ik":{"k":[{}]}}}})", "\"k\""},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"},{"name":"t","bone":"a"}],
            "animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":5}]}]}}})", "moves to"},
        {R"({"bones":[{"name":"a"}],"animations":{"a":{"bones":{"a":{"rotate":[{"time":1},{"time":0.5}]}}}}})",
         "backwards"},
        {R"({"bones":[{"name":"a"}],"animations":{"a":{"bones":{"a":{"rotate":[{"curve":[1,2]},{"time":1}]}}}}})",
         "curve"},
        {R"({"skeleton":{"spine":"3.8.99"}})", "3.8.99"},
        {R"({"bones":[{"name":"a","length":"long"}]})", "length"},
        {R"({"bones":[{"name":"a","x":1e300}]})", "out of range"},
        {R"({"bones":[)", "JSON"},
        {R"([1,2])", "not an object"},
    };
    for (const Case& c : cases) {
        // Adds the case's JSON to any failure inside this round, as the checks themselves do not
        // say which case is running.
        SCOPED_TRACE(c.json);
        LoadedRig rig = ReadRigText("load-arm.atlas", c.json);
        EXPECT_EQ(rig.data, nullptr);
        // Looks for a fragment only, so a message can be reworded as long as it still names the
        // fault.
        EXPECT_NE(rig.error.find(c.error), std::string::npos) << rig.error;
    }
}

// A deform key with no vertices stands for the whole setup list: thousands of empty keys on a
// large mesh would ask for far more memory than the text holds, and are refused instead.
TEST(SkeletonJson, ExpansionBeyondTheTextIsRefused) {
    std::string vertices, uvs;
    for (int i = 0; i < 20000; ++i) {
        vertices += i ? ",0,0" : "0,0";
        uvs += i ? ",0,0" : "0,0";
    }
    std::string keys;
    // About 140 KB of text in all, yet expanding it would need 20000 keys of 40000 floats: 800
    // million floats, or 3.2 GB at four bytes each.
    for (int i = 0; i < 20000; ++i) keys += i ? ",{}" : "{}";
    const std::string json = R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
        "skins":[{"name":"default","attachments":{"s":{"b":{"type":"boundingbox","vertexCount":20000,"vertices":[)" +
                             vertices + R"(]}}}}],"animations":{"a":{"deform":{"default":{"s":{"b":[)" + keys +
                             "]}}}}}}";
    LoadedRig rig = ReadRigText("load-arm.atlas", json);
    EXPECT_EQ(rig.data, nullptr);
    EXPECT_NE(rig.error.find("too much"), std::string::npos) << rig.error;
}

// 300 arrays inside the outer object make 301 levels, past the limit of 256 that the message
// gives. The brackets balance, so depth is what has to be reported.
TEST(SkeletonJson, DeepNestingIsRefusedBeforeParsing) {
    const std::string deep = R"({"bones":)" + std::string(300, '[') + std::string(300, ']') + "}";
    LoadedRig rig = ReadRigText("load-arm.atlas", deep);
    EXPECT_EQ(rig.data, nullptr);
    EXPECT_NE(rig.error.find("nested deeper than 256"), std::string::npos) << rig.error;
    // Brackets inside strings are not nesting.
    const std::string quoted = R"({"bones":[{"name":")" + std::string(300, '[') + R"("}]})";
    // The quoted brackets are just a long bone name, and the real depth is three: object, array,
    // object. A scan that ignored quotes would refuse this rig.
    EXPECT_NE(ReadRigText("load-arm.atlas", quoted).data, nullptr);
}

// Cut and bit-flipped rigs are read or refused, never crash (the address sanitizer watches).
TEST(SkeletonJson, DamagedTextIsReadOrRefused) {
    for (const char* name : {"load-arm", "load-mesh"}) {
        const std::string json = ReadRigFile(std::string(name) + ".json");
        const std::string atlas = std::string(name) + ".atlas";
        // Starts from the empty text and stops short of the full length, so the whole fixture is
        // never one of the cuts.
        for (size_t cut = 0; cut < json.size(); cut += 11) {
            LoadedRig rig = ReadRigText(atlas, json.substr(0, cut));
            // Data and message exclude each other: null data needs a message, and data that was
            // read must leave the message empty.
            EXPECT_EQ(rig.data == nullptr, !rig.error.empty());
        }
        for (size_t at = 0; at < json.size(); at += 13) {
            std::string flipped = json;
            // The bit number runs from 0 to 6, so the top bit is left alone and ASCII stays ASCII.
            // Steps of 13 move it through 0, 6, 5, 4, 3, 2 and 1 in turn; at 13 it is bit 6, which
            // would turn 'A' (0x41) into 0x01.
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 7)));
            LoadedRig rig = ReadRigText(atlas, flipped);
            EXPECT_EQ(rig.data == nullptr, !rig.error.empty());
        }
    }
}

// addSkin shares attachments; copySkin copies them, meshes as new linked meshes of the source.
// Either skin outlives the data it came from.
TEST(SkeletonJson, SkinsShareOrCopyAttachments) {
    LoadedRig rig = ReadRig("load-mesh");
    ASSERT_NE(rig.data, nullptr) << rig.error;
    const spSkin* source = rig.data->defaultSkin;
    auto* cloth = AttachmentAs<spMeshAttachment>(rig.data.get(), "default", "cloth", "cloth");
    auto* box = AttachmentAs<spBoundingBoxAttachment>(rig.data.get(), "default", "box", "box");
    // Skin entries are keyed by slot index. The numbers are taken now because they are still
    // needed after the data, and its slots, have been released.
    const int clothSlot = spSkeletonData_findSlot(rig.data.get(), "cloth")->index;
    const int boxSlot = spSkeletonData_findSlot(rig.data.get(), "box")->index;

    // Skins made here do not belong to the skeleton data, so this test disposes of them itself at
    // the end.
    spSkin* shared = spSkin_create("shared");
    spSkin_addSkin(shared, source);
    EXPECT_EQ(spSkin_getAttachment(shared, clothSlot, "cloth"), cloth);
    EXPECT_EQ(shared->entries.size(), source->entries.size());

    spSkin* copied = spSkin_create("copied");
    spSkin_copySkin(copied, source);
    auto* clothCopy = static_cast<spMeshAttachment*>(spSkin_getAttachment(copied, clothSlot, "cloth"));
    ASSERT_NE(clothCopy, nullptr);
    EXPECT_NE(clothCopy, cloth);
    EXPECT_EQ(clothCopy->parentMesh, cloth);
    // The copy shares the source's deform keys, so an animation that deforms "cloth" moves the
    // copy too.
    EXPECT_EQ(clothCopy->deformAttachment, cloth);
    EXPECT_EQ(clothCopy->uvs, cloth->uvs);
    auto* boxCopy = static_cast<spBoundingBoxAttachment*>(spSkin_getAttachment(copied, boxSlot, "box"));
    ASSERT_NE(boxCopy, nullptr);
    EXPECT_NE(boxCopy, box);
    // The box is a separate object with vertices of its own that hold the same values.
    EXPECT_EQ(boxCopy->vertices, box->vertices);

    // Replacing an entry drops the skin's reference to the old attachment only.
    spSkin_setAttachment(shared, boxSlot, "box", spAttachment_copy(box));
    EXPECT_NE(spSkin_getAttachment(shared, boxSlot, "box"), box);

    // From here on source must not be used, and attachments are reached only through the two
    // remaining skins. The atlas stays alive in rig, so the meshes' regions are still there.
    rig.data.reset();
    // The source's attachments live on in the skins that hold them.
    EXPECT_EQ(clothCopy->parentMesh->vertices.size(), 21u);
    EXPECT_EQ(static_cast<spMeshAttachment*>(spSkin_getAttachment(shared, clothSlot, "cloth"))->triangles.size(), 6u);
    spSkin_dispose(shared);
    // With shared gone, the linked copy is what still holds its parent mesh. This fails under the
    // address sanitizer if a linked mesh does not keep a reference to its parent.
    EXPECT_EQ(clothCopy->parentMesh->triangles.size(), 6u);
    spSkin_dispose(copied);
}

}  // namespace
