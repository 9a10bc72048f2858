// The skeleton kit: skeletal animation data read from the JSON export format (version 4.0) and
// its atlas text, skeletons posed from it, animation tracks with mixing and events, bounding
// polygons and clipping. It knows nothing of the engine: textures come and go through the two
// page callbacks, and every refusal is reported as a message on the reader.
//
// Conventions: angles in degrees; colours as four floats 0..1; y grows upwards unless
// spBone_setYDown(1) is in force (then the root's world y axis is flipped, as on screen).
// Objects are made and freed with their *_create / *_dispose functions; a container owns what
// it lists unless a comment says it borrows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ============================================================================================
// Colours
// ============================================================================================

struct spColor {
    float r = 1, g = 1, b = 1, a = 1;
};
void spColor_setFromFloats(spColor* color, float r, float g, float b, float a);
void spColor_setFromColor(spColor* color, const spColor* other);
void spColor_clamp(spColor* color);

// ============================================================================================
// Atlas (Atlas.cpp)
// ============================================================================================

struct spAtlas;

enum spAtlasFilter { SP_ATLAS_UNKNOWN_FILTER, SP_ATLAS_NEAREST, SP_ATLAS_LINEAR, SP_ATLAS_MIPMAP };
enum spAtlasWrap { SP_ATLAS_MIRROREDREPEAT, SP_ATLAS_CLAMPTOEDGE, SP_ATLAS_REPEAT };

struct spAtlasPage {
    spAtlas* atlas = nullptr;
    std::string name;
    std::string format;  // as written ("RGBA8888"); informational
    spAtlasFilter minFilter = SP_ATLAS_NEAREST, magFilter = SP_ATLAS_NEAREST;
    spAtlasWrap uWrap = SP_ATLAS_CLAMPTOEDGE, vWrap = SP_ATLAS_CLAMPTOEDGE;
    bool pma = false;
    int width = 0, height = 0;  // as the text declares them; the texture callback may change them
    void* rendererObject = nullptr;  // the engine's, set by the texture callback
};

struct spAtlasRegion {
    std::string name;
    spAtlasPage* page = nullptr;  // borrowed from the atlas
    int x = 0, y = 0, width = 0, height = 0;  // packed size on the page (as declared, before rotation)
    float u = 0, v = 0, u2 = 0, v2 = 0;
    float offsetX = 0, offsetY = 0;  // whitespace stripped left and bottom
    int originalWidth = 0, originalHeight = 0;
    int index = -1;
    int degrees = 0;  // 0, 90 or 270 as packed; rotate is degrees == 90
    bool rotate = false;
    std::vector<int> splits, pads;  // empty when absent
};

struct spAtlas {
    std::vector<spAtlasPage*> pages;      // owned, in file order
    std::vector<spAtlasRegion*> regions;  // owned, in file order
    void* rendererObject = nullptr;
};

// The engine's page texture hooks: create is called once per page, in file order, while
// spAtlas_create parses; dispose once per page from spAtlas_dispose.
struct spAtlasTextureHooks {
    void (*createTexture)(spAtlasPage* page, const char* path) = nullptr;
    void (*disposeTexture)(spAtlasPage* page) = nullptr;
};
void spAtlas_setTextureHooks(const spAtlasTextureHooks& hooks);

// Parses `length` bytes of atlas text (no NUL needed). `dir` prefixes page file names ("" for
// none). Null when the text is malformed (a region before any page, bad numbers).
spAtlas* spAtlas_create(const char* text, int length, const char* dir, void* rendererObject);
// An atlas with no pages or regions, for callers that assemble one (run-time attachments).
spAtlas* spAtlas_createEmpty(void* rendererObject);
void spAtlas_dispose(spAtlas* atlas);
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name);
// A page owned by the atlas (appended); a region not yet in any atlas (the caller appends it to
// atlas->regions to hand it over).
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name);
spAtlasRegion* spAtlasRegion_create();

// ============================================================================================
// Setup data (SkeletonData.cpp; the JSON reader fills it)
// ============================================================================================

enum spTransformMode {
    SP_TRANSFORMMODE_NORMAL,
    SP_TRANSFORMMODE_ONLYTRANSLATION,
    SP_TRANSFORMMODE_NOROTATIONORREFLECTION,
    SP_TRANSFORMMODE_NOSCALE,
    SP_TRANSFORMMODE_NOSCALEORREFLECTION
};

struct spBoneData {
    int index = 0;
    std::string name;
    spBoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    spTransformMode transformMode = SP_TRANSFORMMODE_NORMAL;
    bool skinRequired = false;
};

enum spBlendMode { SP_BLEND_MODE_NORMAL = 0, SP_BLEND_MODE_ADDITIVE = 1, SP_BLEND_MODE_MULTIPLY = 2, SP_BLEND_MODE_SCREEN = 3 };

struct spSlotData {
    int index = 0;
    std::string name;
    spBoneData* boneData = nullptr;
    std::string attachmentName;  // empty: no setup attachment
    spColor color;
    bool hasDarkColor = false;
    spColor darkColor{0, 0, 0, 0};
    spBlendMode blendMode = SP_BLEND_MODE_NORMAL;
};

struct spEventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    std::string audioPath;
    float volume = 1, balance = 0;
};

// A keyed event (in an event timeline) or a fired one (handed to the listener).
struct spEvent {
    spEventData* data = nullptr;  // borrowed
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;  // the reader copies the data's value when the key gives none
    float volume = 1, balance = 0;
};

struct spIkConstraintData {
    std::string name;
    int order = 0;
    bool skinRequired = false;
    std::vector<spBoneData*> bones;  // one or two
    spBoneData* target = nullptr;
    int bendDirection = 1;
    bool compress = false, stretch = false, uniform = false;
    float mix = 1, softness = 0;
};

struct spTransformConstraintData {
    std::string name;
    int order = 0;
    bool skinRequired = false;
    std::vector<spBoneData*> bones;
    spBoneData* target = nullptr;
    float mixRotate = 1, mixX = 1, mixY = 1, mixScaleX = 1, mixScaleY = 1, mixShearY = 1;
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
    bool relative = false, local = false;
};

enum spPositionMode { SP_POSITION_MODE_FIXED, SP_POSITION_MODE_PERCENT };
enum spSpacingMode { SP_SPACING_MODE_LENGTH, SP_SPACING_MODE_FIXED, SP_SPACING_MODE_PERCENT, SP_SPACING_MODE_PROPORTIONAL };
enum spRotateMode { SP_ROTATE_MODE_TANGENT, SP_ROTATE_MODE_CHAIN, SP_ROTATE_MODE_CHAIN_SCALE };

struct spPathConstraintData {
    std::string name;
    int order = 0;
    bool skinRequired = false;
    std::vector<spBoneData*> bones;
    spSlotData* target = nullptr;
    spPositionMode positionMode = SP_POSITION_MODE_PERCENT;
    spSpacingMode spacingMode = SP_SPACING_MODE_LENGTH;
    spRotateMode rotateMode = SP_ROTATE_MODE_TANGENT;
    float offsetRotation = 0, position = 0, spacing = 0, mixRotate = 1, mixX = 1, mixY = 1;
};

// ---- attachments (Attachments.cpp: create, copy, dispose; world vertices are posing's) ----

enum spAttachmentType {
    SP_ATTACHMENT_REGION = 0,
    SP_ATTACHMENT_BOUNDING_BOX = 1,
    SP_ATTACHMENT_MESH = 2,
    SP_ATTACHMENT_LINKED_MESH = 3,
    SP_ATTACHMENT_PATH = 4,
    SP_ATTACHMENT_POINT = 5,
    SP_ATTACHMENT_CLIPPING = 6
};

struct spAttachment {
    std::string name;
    spAttachmentType type = SP_ATTACHMENT_REGION;
    int refCount = 1;  // skins and copies share attachments; spAttachment_dispose drops one
    virtual ~spAttachment() = default;
};

struct spRegionAttachment : spAttachment {
    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    spColor color;
    void* rendererObject = nullptr;  // the spAtlasRegion (borrowed)
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    float offset[8] = {};  // corner offsets from the bone, by spRegionAttachment_updateOffset
    float uvs[8] = {};     // corner texture coordinates (set by spRegionAttachment_setUVs)
};
// The uvs of the four corners for a region (rotated regions turn them).
void spRegionAttachment_setUVs(spRegionAttachment* region, float u, float v, float u2, float v2, int degrees);

// Vertices of a mesh, bounding box, path or clipping: unweighted, `vertices` holds x, y pairs;
// weighted, `bones` holds per vertex a bone count then that many bone indices, and `vertices`
// holds per bone x, y, weight.
struct spVertexAttachment : spAttachment {
    int id = 0;
    std::vector<int> bones;
    std::vector<float> vertices;
    int worldVerticesLength = 0;  // floats of world vertices (2 per vertex)
    spVertexAttachment* deformAttachment = nullptr;  // deform keys of this attachment apply (itself or a linked parent)
};

struct spMeshAttachment : spVertexAttachment {
    std::string path;
    void* rendererObject = nullptr;  // the spAtlasRegion (borrowed)
    float regionU = 0, regionV = 0, regionU2 = 0, regionV2 = 0;
    int regionDegrees = 0;
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    std::vector<float> regionUVs;  // as stored, 0..1 over the original image
    std::vector<float> uvs;        // on the page, by spMeshAttachment_updateUVs
    std::vector<unsigned short> triangles;
    spColor color;
    int hullLength = 0;
    std::vector<unsigned short> edges;
    float width = 0, height = 0;
    spMeshAttachment* parentMesh = nullptr;  // a linked mesh's source (its vertices and triangles are the source's)
};
void spMeshAttachment_updateUVs(spMeshAttachment* mesh);
// Links a mesh to its parent: takes the parent's bones, vertices, region UVs, triangles, hull
// and edges.
void spMeshAttachment_setParentMesh(spMeshAttachment* mesh, spMeshAttachment* parent);
// A linked mesh sharing this one's geometry (name, path, region and colour copied).
spMeshAttachment* spMeshAttachment_newLinkedMesh(spMeshAttachment* mesh);
// Deform keys of `target` apply to this attachment (null: its own); a reference to target is held.
void spVertexAttachment_setDeformAttachment(spVertexAttachment* attachment, spVertexAttachment* target);

struct spBoundingBoxAttachment : spVertexAttachment {
    spColor color;
};

struct spClippingAttachment : spVertexAttachment {
    spSlotData* endSlot = nullptr;  // null: clipping ends with the last slot
    spColor color;
};

struct spPathAttachment : spVertexAttachment {
    std::vector<float> lengths;
    bool closed = false, constantSpeed = true;
    spColor color;
};

struct spPointAttachment : spAttachment {
    float x = 0, y = 0, rotation = 0;
    spColor color;
};

spRegionAttachment* spRegionAttachment_create(const char* name);
spMeshAttachment* spMeshAttachment_create(const char* name);
spBoundingBoxAttachment* spBoundingBoxAttachment_create(const char* name);
spClippingAttachment* spClippingAttachment_create(const char* name);
spPathAttachment* spPathAttachment_create(const char* name);
spPointAttachment* spPointAttachment_create(const char* name);
// A new attachment equal to this one (a mesh that has a parent copies as a new linked mesh).
spAttachment* spAttachment_copy(spAttachment* attachment);
// Drops one reference; the last frees the attachment. Null does nothing.
void spAttachment_dispose(spAttachment* attachment);

// ---- attachment loaders (AttachmentLoader.cpp) ----

// Makes the attachments a skeleton reads. The atlas loader finds each region or mesh's region
// by path in its atlas (a missing region fails the read) and sets its uvs and region sizes.
// Without an atlas, regions and meshes are made with no region (nothing to sample).
struct spAttachmentLoader {
    spAtlas* atlas = nullptr;  // borrowed
    std::string error1, error2;  // set when a create fails
};
spAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas);
void spAttachmentLoader_dispose(spAttachmentLoader* loader);
// Null, with error1/error2 set, when the region is missing (region and mesh kinds).
struct spSkin;
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* loader, spSkin* skin, spAttachmentType type,
                                                  const char* name, const char* path);

// ---- skins (Skin.cpp) ----

struct spSkinEntry {
    int slotIndex;
    std::string name;
    spAttachment* attachment;  // one reference held by the skin
};

struct spSkin {
    std::string name;
    std::vector<spSkinEntry> entries;  // in insertion order; (slot, name) unique
    std::vector<spBoneData*> bones;    // bones this skin needs active
    std::vector<spIkConstraintData*> ikConstraints;
    std::vector<spTransformConstraintData*> transformConstraints;
    std::vector<spPathConstraintData*> pathConstraints;
};
spSkin* spSkin_create(const char* name);
void spSkin_dispose(spSkin* skin);
// Puts the attachment (taking over one reference) for the slot and name, replacing any.
void spSkin_setAttachment(spSkin* skin, int slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* skin, int slotIndex, const char* name);
// Adds the other skin's bones, constraints and attachments (shared references).
void spSkin_addSkin(spSkin* skin, const spSkin* other);
// The same with copies of the attachments (meshes as linked meshes of the other's).
void spSkin_copySkin(spSkin* skin, const spSkin* other);

// ---- timelines and animations (the JSON reader fills them; Timelines.cpp applies them) ----

// Every kind of keyed property. The order is part of the interface (an event timeline is 23).
enum spTimelineType {
    SP_TIMELINE_ATTACHMENT,
    SP_TIMELINE_ALPHA,
    SP_TIMELINE_PATHCONSTRAINTPOSITION,
    SP_TIMELINE_PATHCONSTRAINTSPACING,
    SP_TIMELINE_ROTATE,
    SP_TIMELINE_SCALEX,
    SP_TIMELINE_SCALEY,
    SP_TIMELINE_SHEARX,
    SP_TIMELINE_SHEARY,
    SP_TIMELINE_TRANSLATEX,
    SP_TIMELINE_TRANSLATEY,
    SP_TIMELINE_SCALE,
    SP_TIMELINE_SHEAR,
    SP_TIMELINE_TRANSLATE,
    SP_TIMELINE_DEFORM,
    SP_TIMELINE_IKCONSTRAINT,
    SP_TIMELINE_PATHCONSTRAINTMIX,
    SP_TIMELINE_RGB2,
    SP_TIMELINE_RGBA2,
    SP_TIMELINE_RGBA,
    SP_TIMELINE_RGB,
    SP_TIMELINE_TRANSFORMCONSTRAINT,
    SP_TIMELINE_DRAWORDER,
    SP_TIMELINE_EVENT
};

// Curve kinds per frame in `curves`: 0 linear, 1 stepped, 2 + i a Bezier whose points start at
// curves[i]: time1, value1, cx1, cy1, cx2, cy2, time2, value2 (see spCurveTimeline_setBezier).
constexpr int SP_CURVE_LINEAR = 0;
constexpr int SP_CURVE_STEPPED = 1;
constexpr int SP_CURVE_BEZIER = 2;
constexpr int SP_BEZIER_SIZE = 8;  // floats per Bezier segment and value: its four points

// One keyed property. `frames` holds frameEntries floats per key: the time, then the values
// (RGBA: r g b a; RGBA2: r g b a r2 g2 b2; IK: mix softness bendDirection compress stretch;
// transform: the six mixes; path mix: rotate x y; translate, scale, shear: x y; others one value).
// Kinds that key no numbers (attachment, deform, draw order, event) use one entry per key, the
// time, and their own lists below.
struct spTimeline {
    spTimelineType type = SP_TIMELINE_ROTATE;
    int frameEntries = 1;
    std::vector<float> frames;
    std::vector<float> curves;  // frameCount kinds, then the Bezier points (curve timelines only)
    int index = -1;             // bone, slot or constraint index
    // attachment: the name per key (empty: none)
    std::vector<std::string> attachmentNames;
    // deform: the attachment keyed and the vertices per key (full length; weighted: offsets)
    spVertexAttachment* attachment = nullptr;
    std::vector<std::vector<float>> deformVertices;
    // draw order: per key the slot index for each draw position (empty: the setup order)
    std::vector<std::vector<int>> drawOrders;
    // event: the keyed events (owned), one per key
    std::vector<spEvent*> events;
    // ids of the properties this timeline keys (for mixing): type << 32 | index style
    std::vector<uint64_t> propertyIds;
};
int spTimeline_getFrameCount(const spTimeline* timeline);
// Allocates `frameCount` keys of `frameEntries` floats and their curve kinds (all linear), with
// room reserved for `bezierCount` Beziers, and fills the property ids from type and index.
void spTimeline_init(spTimeline* timeline, spTimelineType type, int frameEntries, int frameCount, int bezierCount,
                     int index);
void spCurveTimeline_setLinear(spTimeline* timeline, int frame);
void spCurveTimeline_setStepped(spTimeline* timeline, int frame);
// Stores the Bezier between key `frame` and the next for value number `value` (value 0 also
// marks the frame's curve kind); `bezier` is the running count of Beziers set in this timeline.
// A key's values are set in order, so value v's points follow value 0's by v * SP_BEZIER_SIZE.
// Deform keys hold no values: their Bezier runs from value 0 to 1, the share of the way to the
// next key's vertices.
void spCurveTimeline_setBezier(spTimeline* timeline, int bezier, int frame, int value, float time1, float value1,
                               float cx1, float cy1, float cx2, float cy2, float time2, float value2);
void spTimeline_dispose(spTimeline* timeline);

struct spAnimation {
    std::string name;
    float duration = 0;
    std::vector<spTimeline*> timelines;  // owned
};
spAnimation* spAnimation_create(const char* name, float duration);
void spAnimation_dispose(spAnimation* animation);

struct spSkeletonData {
    std::string version, hash;
    float x = 0, y = 0, width = 0, height = 0, fps = 30;
    std::vector<spBoneData*> bones;  // parents before children
    std::vector<spSlotData*> slots;
    std::vector<spSkin*> skins;
    spSkin* defaultSkin = nullptr;   // also in skins
    std::vector<spEventData*> events;
    std::vector<spAnimation*> animations;
    std::vector<spIkConstraintData*> ikConstraints;
    std::vector<spTransformConstraintData*> transformConstraints;
    std::vector<spPathConstraintData*> pathConstraints;
};
void spSkeletonData_dispose(spSkeletonData* data);
spBoneData* spSkeletonData_findBone(const spSkeletonData* data, const char* name);
spSlotData* spSkeletonData_findSlot(const spSkeletonData* data, const char* name);
spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name);
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name);
spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData* data, const char* name);
spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData* data, const char* name);
spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData* data, const char* name);

// ---- the JSON reader (SkeletonJson.cpp) ----

struct spSkeletonJson {
    spAttachmentLoader* attachmentLoader = nullptr;
    bool ownsLoader = false;
    float scale = 1;
    std::string error;  // why the last read failed; empty after a good read
};
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* loader);
void spSkeletonJson_dispose(spSkeletonJson* json);
// Reads `length` bytes of JSON (no NUL needed). Null, with `error` set, for malformed JSON,
// nesting deeper than 256, unknown parents or bone cycles, names that name nothing,
// out-of-range indices or weights, missing regions.
spSkeletonData* spSkeletonJson_readSkeletonDataWithLength(spSkeletonJson* json, const char* text, size_t length);
// The same for NUL-terminated text.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* json, const char* text);

// ============================================================================================
// The posed skeleton (Bone.cpp, SkeletonPose.cpp, Constraints.cpp, WorldVertices.cpp)
// ============================================================================================

struct spSkeleton;

void spBone_setYDown(int yDown);
int spBone_isYDown();

struct spBone {
    spBoneData* data = nullptr;
    spSkeleton* skeleton = nullptr;
    spBone* parent = nullptr;
    std::vector<spBone*> children;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;  // local
    float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;  // applied
    float a = 1, b = 0, worldX = 0, c = 0, d = 1, worldY = 0;  // world transform
    bool sorted = false, active = false;
};
void spBone_setToSetupPose(spBone* bone);
// From the local values (the skeleton's update uses the applied ones, which constraints change).
void spBone_updateWorldTransform(spBone* bone);
void spBone_updateWorldTransformWith(spBone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                     float shearX, float shearY);
// Recomputes the applied values from the world transform (after constraints changed it).
void spBone_updateAppliedTransform(spBone* bone);
float spBone_getWorldRotationX(const spBone* bone);
float spBone_getWorldRotationY(const spBone* bone);
float spBone_getWorldScaleX(const spBone* bone);
float spBone_getWorldScaleY(const spBone* bone);
void spBone_worldToLocal(const spBone* bone, float worldX, float worldY, float* localX, float* localY);
void spBone_localToWorld(const spBone* bone, float localX, float localY, float* worldX, float* worldY);
// A world direction as a rotation value for the bone and back: exact inverses of each other, and
// exact for bones without uneven scale or shear.
float spBone_worldToLocalRotation(const spBone* bone, float worldRotation);
float spBone_localToWorldRotation(const spBone* bone, float localRotation);
void spBone_rotateWorld(spBone* bone, float degrees);

struct spSlot {
    spSlotData* data = nullptr;
    spBone* bone = nullptr;
    spColor color;
    bool hasDarkColor = false;
    spColor darkColor{0, 0, 0, 0};
    spAttachment* attachment = nullptr;  // borrowed from a skin or the caller
    int attachmentState = 0;
    std::vector<float> deform;  // deform keys applied to the attachment's vertices; empty: none
};
void spSlot_setToSetupPose(spSlot* slot);
// Shows the attachment (null: none); a different attachment clears the deform unless it
// shares the old one's deform attachment.
void spSlot_setAttachment(spSlot* slot, spAttachment* attachment);

struct spIkConstraint {
    spIkConstraintData* data = nullptr;
    std::vector<spBone*> bones;
    spBone* target = nullptr;
    int bendDirection = 1;
    bool compress = false, stretch = false;
    float mix = 1, softness = 0;
    bool active = false;
};
struct spTransformConstraint {
    spTransformConstraintData* data = nullptr;
    std::vector<spBone*> bones;
    spBone* target = nullptr;
    float mixRotate = 1, mixX = 1, mixY = 1, mixScaleX = 1, mixScaleY = 1, mixShearY = 1;
    bool active = false;
};
struct spPathConstraint {
    spPathConstraintData* data = nullptr;
    std::vector<spBone*> bones;
    spSlot* target = nullptr;
    float position = 0, spacing = 0, mixRotate = 1, mixX = 1, mixY = 1;
    bool active = false;
    std::vector<float> spaces, positions, world, curves, lengths, segments;  // scratch
};
void spIkConstraint_update(spIkConstraint* constraint);
void spTransformConstraint_update(spTransformConstraint* constraint);
void spPathConstraint_update(spPathConstraint* constraint);

enum spUpdateType { SP_UPDATE_BONE, SP_UPDATE_IK_CONSTRAINT, SP_UPDATE_TRANSFORM_CONSTRAINT, SP_UPDATE_PATH_CONSTRAINT };
struct spUpdate {
    spUpdateType type;
    void* object;
};

struct spSkeleton {
    spSkeletonData* data = nullptr;  // borrowed
    std::vector<spBone*> bones;      // owned, in data order
    std::vector<spSlot*> slots;      // owned, in data order
    std::vector<spSlot*> drawOrder;  // the slots in drawing order
    std::vector<spIkConstraint*> ikConstraints;
    std::vector<spTransformConstraint*> transformConstraints;
    std::vector<spPathConstraint*> pathConstraints;
    std::vector<spUpdate> updateCache;  // bones and constraints in update order
    spSkin* skin = nullptr;  // borrowed
    spColor color;
    float time = 0;
    float scaleX = 1, scaleY = 1, x = 0, y = 0;
};
// Null when the data's references do not hold together (a parent after its child, a bone, slot or
// constraint target not in the data, an IK of other than one or two bones).
spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* skeleton);
// Orders bones and constraints for updating (after a skin or a constraint's activity changes).
void spSkeleton_updateCache(spSkeleton* skeleton);
void spSkeleton_updateWorldTransform(spSkeleton* skeleton);
void spSkeleton_setToSetupPose(spSkeleton* skeleton);
void spSkeleton_setBonesToSetupPose(spSkeleton* skeleton);
void spSkeleton_setSlotsToSetupPose(spSkeleton* skeleton);
spBone* spSkeleton_getRootBone(const spSkeleton* skeleton);
spBone* spSkeleton_findBone(const spSkeleton* skeleton, const char* name);
spSlot* spSkeleton_findSlot(const spSkeleton* skeleton, const char* name);
// The skin by name (null: none); false when the data has no such skin.
int spSkeleton_setSkinByName(spSkeleton* skeleton, const char* name);
// Shows a skin: without a skin before, every slot takes the new skin's attachment named by its
// setup attachment; with one, slots showing an attachment of the old skin take the new skin's
// attachment of that name. Null removes the skin.
void spSkeleton_setSkin(spSkeleton* skeleton, spSkin* skin);
// The attachment for a slot: the skin's, else the default skin's.
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* skeleton, int slotIndex, const char* name);
// False when the slot or (non-null) attachment does not exist.
int spSkeleton_setAttachment(spSkeleton* skeleton, const char* slotName, const char* attachmentName);
spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* skeleton, const char* name);
spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* skeleton, const char* name);
spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* skeleton, const char* name);

// Corner offsets from width, height, scale, rotation and the region's packing (regionWidth and
// regionHeight upright, as declared; a turned region differs only in its uvs).
void spRegionAttachment_updateOffset(spRegionAttachment* region);
// The four corners (8 floats from offset, stride floats apart) in the bone's world space, in the
// order updateOffset lays them out: bottom-left, top-left, top-right, bottom-right.
void spRegionAttachment_computeWorldVertices(spRegionAttachment* region, spBone* bone, float* worldVertices, int offset,
                                             int stride);
// `count` floats of world vertices starting at float `start`, with the slot's deform.
void spVertexAttachment_computeWorldVertices(spVertexAttachment* attachment, spSlot* slot, int start, int count,
                                             float* worldVertices, int offset, int stride);
// The point's world position and rotation on a bone.
void spPointAttachment_computeWorldPosition(const spPointAttachment* point, const spBone* bone, float* x, float* y);
float spPointAttachment_computeWorldRotation(const spPointAttachment* point, const spBone* bone);

// ============================================================================================
// Animation (Timelines.cpp, AnimationState.cpp)
// ============================================================================================

enum spMixBlend { SP_MIX_BLEND_SETUP, SP_MIX_BLEND_FIRST, SP_MIX_BLEND_REPLACE, SP_MIX_BLEND_ADD };
enum spMixDirection { SP_MIX_DIRECTION_IN, SP_MIX_DIRECTION_OUT };

// Applies every timeline between lastTime and time (looping wraps both by the duration). Fired
// events are appended to `events` (borrowed pointers into the event timelines).
void spAnimation_apply(const spAnimation* animation, spSkeleton* skeleton, float lastTime, float time, int loop,
                       std::vector<spEvent*>* events, float alpha, spMixBlend blend, spMixDirection direction);
bool spAnimation_hasTimeline(const spAnimation* animation, const uint64_t* ids, int count);
void spTimeline_apply(const spTimeline* timeline, spSkeleton* skeleton, float lastTime, float time,
                      std::vector<spEvent*>* events, float alpha, spMixBlend blend, spMixDirection direction);
// The value of a one-value curve timeline at `time` (its first key's value before it). Curves
// are evaluated exactly: a Bezier's x(t) = time is solved for t, then y(t) is the value.
float spCurveTimeline_getCurveValue(const spTimeline* timeline, float time);
// The last key at or before `time` (0 before the first key; -1 for a timeline without keys).
int spTimeline_search(const spTimeline* timeline, float time);
// The property ids that say which properties a timeline keys, for mixing (a timeline of several
// values is named by its parts: translate by translate-x and translate-y).
int spTimeline_propertyKeys(const spTimeline* timeline, const uint64_t** keys);

struct spAnimationStateData {
    spSkeletonData* skeletonData = nullptr;  // borrowed
    float defaultMix = 0;
    struct Mix {
        const spAnimation* from;
        const spAnimation* to;
        float duration;
    };
    std::vector<Mix> mixes;
};
spAnimationStateData* spAnimationStateData_create(spSkeletonData* data);
void spAnimationStateData_dispose(spAnimationStateData* data);
void spAnimationStateData_setMixByName(spAnimationStateData* data, const char* fromName, const char* toName,
                                       float duration);
void spAnimationStateData_setMix(spAnimationStateData* data, const spAnimation* from, const spAnimation* to,
                                 float duration);
// The mix set for the pair, else the default mix.
float spAnimationStateData_getMix(const spAnimationStateData* data, const spAnimation* from, const spAnimation* to);

// Listener notifications; a keyed event is SP_ANIMATION_EVENT (5).
enum spEventType {
    SP_ANIMATION_START = 0,
    SP_ANIMATION_INTERRUPT = 1,
    SP_ANIMATION_END = 2,
    SP_ANIMATION_COMPLETE = 3,
    SP_ANIMATION_DISPOSE = 4,
    SP_ANIMATION_EVENT = 5
};

struct spAnimationState;
struct spTrackEntry;
typedef void (*spAnimationStateListener)(spAnimationState* state, spEventType type, spTrackEntry* entry,
                                         spEvent* event);

struct spTrackEntry {
    spAnimation* animation = nullptr;
    spTrackEntry* next = nullptr;  // queued after this one
    spTrackEntry* mixingFrom = nullptr;
    spTrackEntry* mixingTo = nullptr;
    spAnimationStateListener listener = nullptr;
    int trackIndex = 0;
    bool loop = false, holdPrevious = false, reverse = false;
    float eventThreshold = 0, attachmentThreshold = 0, drawOrderThreshold = 0;
    float animationStart = 0, animationEnd = 0, animationLast = 0, nextAnimationLast = 0;
    float delay = 0, trackTime = 0, trackLast = 0, nextTrackLast = 0, trackEnd = 0, timeScale = 1;
    float alpha = 1, mixTime = 0, mixDuration = 0, interruptAlpha = 0, totalAlpha = 0;
    spMixBlend mixBlend = SP_MIX_BLEND_REPLACE;
    std::vector<int> timelineMode;
    std::vector<spTrackEntry*> timelineHoldMix;
    std::vector<float> timelinesRotation;
    void* rendererObject = nullptr;
    void* userData = nullptr;
};

struct spAnimationStateQueue;  // AnimationState.cpp's pending notifications

struct spAnimationState {
    spAnimationStateData* data = nullptr;  // borrowed
    std::vector<spTrackEntry*> tracks;     // null entries for empty tracks
    spAnimationStateListener listener = nullptr;
    float timeScale = 1;
    void* rendererObject = nullptr;
    void* userData = nullptr;
    // internal
    std::vector<spEvent*> events;
    spAnimationStateQueue* queue = nullptr;
    bool animationsChanged = false;
    std::vector<uint64_t> propertyIds;
    int unkeyedState = 0;
};
spAnimationState* spAnimationState_create(spAnimationStateData* data);
// Frees the state and its entries without notifying the listeners.
void spAnimationState_dispose(spAnimationState* state);
// Advances every track by `delta` seconds (scaled by the time scales). A negative delta moves
// time back (crossfades included); an entry whose time is behind the time it was last applied
// at fires no events and no completion when applied. A delta that is not finite counts as 0. Notifications (start, interrupt, end, complete,
// dispose, event) are queued while the state changes and delivered in order at the end of each
// update, apply and track change; a listener may change the state. An entry is freed after its
// dispose notification.
void spAnimationState_update(spAnimationState* state, float delta);
// Poses the skeleton from the tracks; false when no track applied anything.
int spAnimationState_apply(spAnimationState* state, spSkeleton* skeleton);
void spAnimationState_clearTracks(spAnimationState* state);
void spAnimationState_clearTrack(spAnimationState* state, int trackIndex);
// Entries for tracks 0..999 only: other indices, unknown names and null animations give null.
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* state, int trackIndex, const char* name, int loop);
spTrackEntry* spAnimationState_setAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, int loop);
spTrackEntry* spAnimationState_addAnimationByName(spAnimationState* state, int trackIndex, const char* name, int loop,
                                                  float delay);
spTrackEntry* spAnimationState_addAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, int loop,
                                            float delay);
spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* state, int trackIndex, float mixDuration);
spTrackEntry* spAnimationState_addEmptyAnimation(spAnimationState* state, int trackIndex, float mixDuration,
                                                 float delay);
void spAnimationState_setEmptyAnimations(spAnimationState* state, float mixDuration);
// The track's current entry; null for an empty track or an index outside the tracks.
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* state, int trackIndex);
float spTrackEntry_getAnimationTime(const spTrackEntry* entry);

// ============================================================================================
// Bounds and clipping (SkeletonBounds.cpp, SkeletonClipping.cpp, Triangulator.cpp)
// ============================================================================================

struct spPolygon {
    std::vector<float> vertices;  // x, y pairs; size() is the float count
};

struct spSkeletonBounds {
    std::vector<spBoundingBoxAttachment*> boundingBoxes;  // borrowed, one per polygon
    std::vector<spPolygon*> polygons;  // owned; only the first `count` are in use
    int count = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};
spSkeletonBounds* spSkeletonBounds_create();
void spSkeletonBounds_dispose(spSkeletonBounds* bounds);
// The polygons of the active slots' bounding boxes; with updateAabb the box around them.
void spSkeletonBounds_update(spSkeletonBounds* bounds, spSkeleton* skeleton, int updateAabb);
int spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds* bounds, float x, float y);
int spSkeletonBounds_aabbIntersectsSegment(const spSkeletonBounds* bounds, float x1, float y1, float x2, float y2);
// Whether the two boxes overlap (false when either holds no polygon).
int spSkeletonBounds_aabbIntersectsSkeleton(const spSkeletonBounds* bounds, const spSkeletonBounds* other);
// The polygon of a bounding box found by the last update, or null.
spPolygon* spSkeletonBounds_getPolygon(const spSkeletonBounds* bounds, const spBoundingBoxAttachment* box);
// The first bounding box containing the point (even-odd rule), or null.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* bounds, float x, float y);
// The first bounding box the segment meets, or null.
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* bounds, float x1, float y1,
                                                            float x2, float y2);
int spPolygon_containsPoint(const spPolygon* polygon, float x, float y);
int spPolygon_intersectsSegment(const spPolygon* polygon, float x1, float y1, float x2, float y2);

// Splits a simple polygon into triangles and merges them into convex parts.
struct spTriangulator {
    std::vector<std::vector<float>> convexPolygons;            // x, y pairs each
    std::vector<std::vector<unsigned short>> convexPolygonsIndices;
    std::vector<unsigned short> triangles;
    // scratch
    std::vector<unsigned short> indices;
    std::vector<int> isConcave;
    std::vector<std::vector<float>> polygonPool;  // parts out of use, storage kept for the next split
    std::vector<std::vector<unsigned short>> indicesPool;
    std::vector<uint64_t> edges;  // the parts' edges while they are joined
};
spTriangulator* spTriangulator_create();
void spTriangulator_dispose(spTriangulator* triangulator);
// Triangles (indices into the vertices) of a simple polygon of `count` floats.
std::vector<unsigned short>* spTriangulator_triangulate(spTriangulator* triangulator, const float* vertices, int count);
std::vector<std::vector<float>>* spTriangulator_decompose(spTriangulator* triangulator, const float* vertices,
                                                          int count, const std::vector<unsigned short>& triangles);

struct spSkeletonClipping {
    spTriangulator* triangulator = nullptr;
    std::vector<float> clippingPolygon;
    std::vector<std::vector<float>>* clippingPolygons = nullptr;  // convex parts, owned by the triangulator
    std::vector<float> clipOutput, clippedVertices, clippedUVs;
    std::vector<unsigned short> clippedTriangles;
    std::vector<float> scratch;
    spClippingAttachment* clipAttachment = nullptr;
};
spSkeletonClipping* spSkeletonClipping_create();
void spSkeletonClipping_dispose(spSkeletonClipping* clipping);
// Starts clipping by the attachment's polygon (world space on the slot's bone); the number of
// convex parts. Nested starts are ignored while one clip is active, and a polygon of fewer than
// three or more than 65536 points starts nothing (0).
int spSkeletonClipping_clipStart(spSkeletonClipping* clipping, spSlot* slot, spClippingAttachment* clip);
// The same with the polygon already in world space (`count` floats); `clip` names the end slot.
int spSkeletonClipping_clipStartWorld(spSkeletonClipping* clipping, spClippingAttachment* clip,
                                      const float* worldVertices, int count);
// Ends the clip when `slot` is its end slot.
void spSkeletonClipping_clipEnd(spSkeletonClipping* clipping, spSlot* slot);
// Ends any clip.
void spSkeletonClipping_clipEnd2(spSkeletonClipping* clipping);
int spSkeletonClipping_isClipping(const spSkeletonClipping* clipping);
// Clips triangles (indices into vertices, `stride` floats per vertex for both positions and
// uvs) against the convex parts; results in clippedVertices (x, y pairs), clippedUVs and
// clippedTriangles, each piece a fan wound like its source triangle. Triangles with an index
// past the vertices given, or of no area, are dropped.
void spSkeletonClipping_clipTriangles(spSkeletonClipping* clipping, const float* vertices, int verticesLength,
                                      const unsigned short* triangles, int trianglesLength, const float* uvs,
                                      int stride);
