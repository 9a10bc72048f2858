// Drawing posed skeletons into the render core's batch (slots in draw order, region and mesh
// attachments, slot colours and the tint-black uniform, blend modes, clipping), the drawing entry
// points the sprite drawer and the skeleton built-ins call, bounds outlines, and the slot hit test.
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "data/DsList.h"
#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/Primitives.h"
#include "render/RenderState.h"
#include "render/ShaderProgram.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonAnimation.h"
#include "sprites/SkeletonInstance.h"
#include "sprites/SpriteDraw.h"

namespace tw {

namespace {

constexpr float kSkelDegreesToRadians = 0.0174532924f;
// DrawSkeleton looks this name up in each newly set shader. An index of -1 means the shader has no
// such uniform, and nothing is uploaded.
constexpr const char* kSkelTintBlackName = "tw_SpineTintBlackColour";

// The world-vertex buffer every draw shares: room for 2c floats, c a power of two that only grows.
struct SkelWorldVertices {
    std::vector<float> floats;
    int32_t capacity = 0;

    // Returns room for at least the asked number of x, y pairs. Asking for 5 rounds c up to 8 and
    // holds 16 floats. Growing may move the storage, so a pointer from an earlier call must not be
    // used after another Reserve.
    float* Reserve(int32_t vertices) {
        if (vertices > capacity) {
            int32_t c = 1;
            while (c < vertices) c <<= 1;
            capacity = c;
            floats.resize(size_t(c) * 2);
        }
        return floats.data();
    }
};

// Built on first use and shared by all skeletons drawn. Each attachment overwrites the one before
// it, so its vertices must be emitted or clipped before the next attachment is computed.
SkelWorldVertices& SkelBuffer() {
    static SkelWorldVertices buffer;
    return buffer;
}

// What the tint-black uniform needs remembered between draws.
struct SkelTintState {
    // Compared by address only, which is why ResetSkeletonDrawState exists.
    const ShaderProgram* shader = nullptr;
    int32_t uniform = -1;
    float last[4] = {0, 0, 0, 0};
    // Forces one upload after a shader change, even when the value equals the last one sent,
    // because that went to another shader.
    bool uploadDue = false;
};

SkelTintState& SkelTint() {
    static SkelTintState state;
    return state;
}

// A colour channel byte: 255 from 255 up, else the low 8 bits of the truncated value (a NaN or a
// value past the integers gives 0).
uint32_t SkelChannel(float c) {
    if (c >= 255.0f) return 255;
    // Converting a float outside the integer range is undefined in C++, so the bound is tested
    // before the cast. NaN fails both comparisons and falls through to 0.
    if (c > -2147483648.0f) return uint32_t(int32_t(c)) & 0xFF;
    return 0;
}

// Other attachment types get a shared static colour, so DrawSkeleton can multiply by the result
// without a null check. The pointer refers into the attachment and must not outlive it.
const spColor* SkelAttachmentColour(const spAttachment* attachment) {
    static const spColor white;
    if (attachment->type == SP_ATTACHMENT_REGION) return &static_cast<const spRegionAttachment*>(attachment)->color;
    if (attachment->type == SP_ATTACHMENT_MESH || attachment->type == SP_ATTACHMENT_LINKED_MESH)
        return &static_cast<const spMeshAttachment*>(attachment)->color;
    return &white;
}

// Changes the render state for the slot about to be drawn. Normal and unlisted modes keep 4 and 5.
// DrawSkeleton puts the caller's factors back after its loop.
void SkelSetSlotBlend(spBlendMode mode) {
    int32_t src = 4, dest = 5;  // source alpha, one minus source alpha
    switch (mode) {
        case SP_BLEND_MODE_ADDITIVE: src = 4; dest = 1; break;
        case SP_BLEND_MODE_MULTIPLY: src = 6; dest = 5; break;
        case SP_BLEND_MODE_SCREEN: src = 1; dest = 3; break;
        default: break;
    }
    SetSrcBlend(src);
    SetDestBlend(dest);
}

// Emits the triangles as a triangle list, one vertex per index, turned about the origin.
void SkelEmit(int32_t texture, const float* positions, const float* uvs, int32_t vertexCount,
              const unsigned short* indices, int32_t indexCount, uint32_t colour, float angle, float ox, float oy) {
    // All indices are checked before any vertices are allocated, so a bad one cannot leave half an
    // attachment in the batch.
    for (int32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return;  // a mesh the kit should have refused: draw nothing
    // Drops a trailing partial triangle: 7 indices become 6.
    indexCount -= indexCount % 3;
    // An angle of exactly 0 skips the turn, leaving positions free of rounding.
    const bool turned = angle != 0.0f;
    const float radians = angle * kSkelDegreesToRadians;
    const float c = turned ? std::cos(radians) : 1.0f, s = turned ? std::sin(radians) : 0.0f;
    const float z = GetDrawDepth();
    // One request stays within a batch's vertex limit, whole triangles each.
    constexpr int32_t kChunk = int32_t(GetMaxBatchVertices() - 1) / 3 * 3;
    // kChunk is the largest multiple of 3 that is at most the batch limit less one. A limit of
    // 1025 gives 1024 / 3 * 3 = 1023, so no triangle is split between two requests.
    for (int32_t start = 0; start < indexCount; start += kChunk) {
        const int32_t n = indexCount - start < kChunk ? indexCount - start : kChunk;
        auto* out = static_cast<uint8_t*>(AllocVertices(kPrimTriangleList, texture, uint32_t(n)));
        // A failed request ends the drawing here; chunks already written stay in the batch.
        if (!out) return;
        for (int32_t j = 0; j < n; ++j, out += kDefaultVertexStride) {
            // Vertices shared by several triangles are written once per use, as a triangle list
            // has no index buffer.
            const int32_t k = indices[start + j];
            float x = positions[2 * k], y = positions[2 * k + 1];
            if (turned) {
                const float dx = x - ox, dy = y - oy;
                // With y growing downwards a positive angle turns anticlockwise on the screen. At
                // 90 degrees c is 0 and s is 1, so a point 10 right of the origin lands 10 above
                // it. RotateSkeletonBounds must turn the same way, or outlines and collisions
                // leave the picture.
                x = c * dx + s * dy + ox;
                y = -s * dx + c * dy + oy;
            }
            StoreDefaultVertex(out, x, y, z, uvs[2 * k], uvs[2 * k + 1], colour);
        }
    }
}

// Draws one outline segment for DrawBounds. Without a shader DrawLine does the work; with one set,
// the two vertices go straight into the batch as a line list on the white texture, in the current
// draw colour.
void SkelLine(float x1, float y1, float x2, float y2) {
    const int32_t white = GetWhiteTextureId();
    if (!GetRenderState()->shader) {
        DrawLine(white, x1, y1, x2, y2);
        return;
    }
    // Only the shader path needs this test, since the other path has already handed the id to
    // DrawLine.
    if (white == -1) return;
    auto* out = static_cast<uint8_t*>(AllocVertices(kPrimLineList, white, 2));
    if (!out) return;
    const float z = GetDrawDepth();
    const uint32_t colour = GetDrawColourWord();
    StoreDefaultVertex(out, x1, y1, z, 0, 0, colour);
    StoreDefaultVertex(out + kDefaultVertexStride, x2, y2, z, 0, 0, colour);
}

// Region and mesh tests take negative cross products, bounding boxes positive ones; a point on an
// edge gives 0 and never hits.
float SkelCross(const float* p, const float* q, float tx, float ty) {
    // The sign tells on which side of the edge p to q the point lies. For p (0, 0), q (10, 0) and
    // the point (5, 5) it is 0 * 5 - 10 * 5 = -50; the point (5, -5) gives 50.
    return (q[1] - p[1]) * (tx - p[0]) - (q[0] - p[0]) * (ty - p[1]);
}

// One static buffer serves the mesh and bounding box tests. A second call overwrites the contents
// and may move them, so a result must be finished with before the next test starts.
std::vector<float>& SkelHitScratch(size_t floats) {
    static std::vector<float> scratch;
    scratch.assign(floats, 0.0f);
    return scratch;
}

}  // namespace

// Counted in vertices, not floats, and 0 until a first region or mesh has been drawn.
int32_t SkeletonWorldVertexCapacity() { return SkelBuffer().capacity; }

// Forgets the remembered shader, so the next draw with a shader looks the uniform up again and
// uploads it. Without this, a new shader created at an old one's address would pass for the same
// shader and keep a stale index.
void ResetSkeletonDrawState() { SkelTint() = SkelTintState(); }

// Draws the skeleton as its last Pose left it. The world vertices do not contain the angle: Pose
// only records it for the bounds, and SkelEmit turns each vertex about the given origin while
// writing it.
void SkeletonAnimation::DrawSkeleton(spSkeleton* skeleton, uint32_t colour, float alpha, float angle, float originX,
                                     float originY) {
    if (!skeleton) return;
    RenderState* rs = GetRenderState();
    const bool blendModes = SkeletonBlendModesEnabled();
    // Colour and alpha factors are saved apart because the caller may have set them to different
    // values.
    const int32_t savedSrc = rs->srcBlend, savedSrcAlpha = rs->srcBlendAlpha;
    const int32_t savedDest = rs->destBlend, savedDestAlpha = rs->destBlendAlpha;

    SkelTintState& tint = SkelTint();
    // The uniform is looked up by name only when the shader differs from the one at the last
    // skeleton draw, not for each slot.
    if (rs->shader != tint.shader) {
        tint.shader = rs->shader;
        tint.uploadDue = true;
        tint.uniform = rs->shader ? rs->shader->GetUniformIndex(kSkelTintBlackName) : -1;
    }
    // The colour word has red in its low byte: 0x0000FF gives tr 1, tg 0 and tb 0. Alpha comes
    // separately as a fraction and is used as it is.
    const float tr = float(colour & 0xFF) / 255.0f, tg = float((colour >> 8) & 0xFF) / 255.0f;
    const float tb = float((colour >> 16) & 0xFF) / 255.0f, ta = alpha;

    SkelWorldVertices& world = SkelBuffer();
    // Two triangles that share the diagonal between corners 0 and 2.
    static const unsigned short kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

    for (spSlot* slot : skeleton->drawOrder) {
        spAttachment* attachment = slot->attachment;
        if (!attachment) {
            // An empty slot can still be the one at which a clip ends, so the clipper is told
            // about it before the slot is skipped.
            if (clipper) spSkeletonClipping_clipEnd(clipper, slot);
            continue;
        }
        if (blendModes) SkelSetSlotBlend(slot->data ? slot->data->blendMode : SP_BLEND_MODE_NORMAL);

        const spColor* ac = SkelAttachmentColour(attachment);
        const spColor& sc = slot->color;
        const spColor& kc = skeleton->color;
        // Slot, skeleton, attachment and draw colours multiply. An attachment red of 0.5 with all
        // others 1 gives 127.5, stored as 127. Red goes into the low byte and alpha into the top
        // one.
        const uint32_t vertexColour = SkelChannel(sc.r * kc.r * ac->r * tr * 255.0f) |
                                      SkelChannel(sc.g * kc.g * ac->g * tg * 255.0f) << 8 |
                                      SkelChannel(sc.b * kc.b * ac->b * tb * 255.0f) << 16 |
                                      SkelChannel(sc.a * kc.a * ac->a * ta * 255.0f) << 24;

        if (tint.shader && tint.uniform != -1) {
            // A slot without a dark colour sends black, so a value left by an earlier tinted slot
            // does not carry over. The fourth component is the draw alpha, not the dark colour's
            // own alpha.
            const spColor dark = slot->hasDarkColor ? slot->darkColor : spColor{0, 0, 0, 0};
            const float value[4] = {dark.r * tr, dark.g * tg, dark.b * tb, ta};
            // Consecutive slots with the same tint share one upload. The comparison is by bytes,
            // so at worst equal values of different bit patterns cost an extra upload.
            if (tint.uploadDue || std::memcmp(value, tint.last, sizeof value) != 0) {
                std::memcpy(tint.last, value, sizeof value);
                SetShaderUniformData(tint.uniform, 4, value);
                tint.uploadDue = false;
            }
        }

        // Stays null for attachments with nothing to draw, which then skip the emit step but still
        // reach the clipEnd at the bottom of the loop.
        const float* positions = nullptr;
        const float* uvs = nullptr;
        const unsigned short* indices = nullptr;
        int32_t vertexCount = 0, indexCount = 0;
        void* regionObject = nullptr;
        switch (attachment->type) {
            case SP_ATTACHMENT_CLIPPING:
                // Made at the first clipping attachment met and kept in the member for later
                // draws, so skeletons without clipping do not pay for one.
                if (!clipper) clipper = spSkeletonClipping_create();
                if (clipper) spSkeletonClipping_clipStart(clipper, slot, static_cast<spClippingAttachment*>(attachment));
                // Goes on to the next slot, past the clipEnd below: a clipping slot only opens the
                // clip and draws nothing itself.
                continue;
            case SP_ATTACHMENT_MESH:
            case SP_ATTACHMENT_LINKED_MESH: {
                auto* mesh = static_cast<spMeshAttachment*>(attachment);
                const int32_t length = mesh->worldVerticesLength;
                // A mesh without vertices, or with fewer texture coordinates than positions, is
                // not drawn, since SkelEmit reads both arrays with the same index.
                if (length <= 0 || mesh->uvs.size() < size_t(length)) break;
                // The length counts floats, two per vertex, so this reserves more than the mesh
                // fills: a length of 8 is 4 vertices, and the buffer then has room for at least 16
                // floats.
                float* out = world.Reserve(length);
                spVertexAttachment_computeWorldVertices(mesh, slot, 0, length, out, 0, 2);
                positions = out;
                vertexCount = length / 2;
                uvs = mesh->uvs.data();
                indices = mesh->triangles.data();
                indexCount = int32_t(mesh->triangles.size());
                regionObject = mesh->rendererObject;
                break;
            }
            case SP_ATTACHMENT_REGION: {
                auto* region = static_cast<spRegionAttachment*>(attachment);
                float* out = world.Reserve(4);
                // Writes the four corners as tightly packed x, y pairs, the layout SkelEmit and
                // the clipper read.
                spRegionAttachment_computeWorldVertices(region, slot->bone, out, 0, 2);
                positions = out;
                vertexCount = 4;
                uvs = region->uvs;
                indices = kQuadIndices;
                indexCount = 6;
                regionObject = region->rendererObject;
                break;
            }
            default: break;
        }

        if (positions) {
            const auto* region = static_cast<const spAtlasRegion*>(regionObject);
            Texture* texture = GetTexture(region ? PageTextureId(region->page) : -1);
            if (clipper && spSkeletonClipping_isClipping(clipper)) {
                // Clipping happens before the turn by angle, while the triangles and the clip
                // polygon are still in the same unturned space. The kit wants the length in
                // floats, hence vertexCount * 2.
                spSkeletonClipping_clipTriangles(clipper, positions, vertexCount * 2, indices, indexCount, uvs, 2);
                // From here on the data belongs to the clipper and holds until its next
                // clipTriangles call, so it is emitted at once. A shape clipped away entirely
                // leaves a vertex count of 0 and draws nothing.
                positions = clipper->clippedVertices.data();
                uvs = clipper->clippedUVs.data();
                vertexCount = int32_t(clipper->clippedVertices.size() / 2);
                indices = clipper->clippedTriangles.data();
                indexCount = int32_t(clipper->clippedTriangles.size());
            }
            if (texture && vertexCount > 0)
                SkelEmit(GetTextureId(texture), positions, uvs, vertexCount, indices, indexCount, vertexColour, angle,
                         originX, originY);
        }
        // Called after the slot is drawn, so the slot that ends a clip is itself still clipped.
        if (clipper) spSkeletonClipping_clipEnd(clipper, slot);
    }
    // Closes a clip whose end slot did not come up, so that it cannot reach into the next skeleton
    // drawn.
    if (clipper) spSkeletonClipping_clipEnd2(clipper);
    if (blendModes) {
        SetSrcBlendSeparate(savedSrc, savedSrcAlpha);
        SetDestBlendSeparate(savedDest, savedDestAlpha);
    }
}

// Outlines the box around all polygons and then each polygon. The bounds must come from a finished
// Pose, which has already turned them by the drawing angle.
void SkeletonAnimation::DrawBounds(const spSkeletonBounds* bounds) {
    if (!bounds) return;
    const float l = bounds->minX, t = bounds->minY, r = bounds->maxX, b = bounds->maxY;
    SkelLine(l, t, l, b);
    SkelLine(l, b, r, b);
    SkelLine(r, b, r, t);
    SkelLine(r, t, l, t);
    // The lower of the two counts, so the loop cannot index past the polygon list.
    const int32_t count = bounds->count < int32_t(bounds->polygons.size()) ? bounds->count
                                                                            : int32_t(bounds->polygons.size());
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<float>& v = bounds->polygons[size_t(i)]->vertices;
        const size_t points = v.size() / 2;
        if (v.size() <= 1 || points == 0) continue;
        for (size_t k = 0; k < points; ++k) {
            // Wraps round to close the outline: with 4 points, point 3 joins point 0.
            const size_t n = (k + 1) % points;
            SkelLine(v[2 * k], v[2 * k + 1], v[2 * n], v[2 * n + 1]);
        }
    }
}

// ---- the entry points ----

void SkeletonAnimation::Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                             float alpha) {
    // The instance being drawn poses its own skeleton, when it shows this sprite's data; any other
    // draw of the sprite gets a temporary one.
    CSkeletonInstance* current = CurrentSkeletonInstance;
    if (current && current->GetSkeletonData() == skeletonData) {
        // A global switch of the kit, set before any posing because world transforms depend on it.
        spBone_setYDown(1);
        if (spSkeleton* skeleton = current->GetSkeleton()) {
            // Passing the owner lets its sprite decide the frame rate and lets its animation
            // update event run before the world transforms are computed.
            current->Pose(frame, x, y, xscale, yscale, angle, current->GetOwner(), nullptr);
            DrawSkeleton(skeleton, colour, alpha, angle, skeleton->x, skeleton->y);
            if (current->drawCollision) DrawBounds(current->GetBoundsObject());
        }
        // Leaves even if the instance had no skeleton; a temporary is not tried in its place.
        return;
    }
    DrawWith(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

// Draws with a named animation and skin, on the given instance or on a temporary one. A given
// instance keeps the animation, skin and pose set here. A null animation starts the first one in
// the data, and a null skin picks the default skin.
void SkeletonAnimation::DrawWith(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                                 float yscale, float angle, uint32_t colour, float alpha, CSkeletonInstance* instance) {
    spBone_setYDown(1);
    std::optional<CSkeletonInstance> temporary;
    CSkeletonInstance* inst = instance;
    // The temporary lives in the optional until the function returns, so the pointer stays good
    // for the drawing below.
    if (!inst) inst = &temporary.emplace(nullptr, this);
    const spAnimation* before = inst->currentAnimation;
    if (animation) {
        // Setting the animation that already plays would restart it, so an instance drawn
        // repeatedly with one name keeps its progress.
        if (inst->GetAnimationName(0) != animation) inst->SetAnimationOnTrack(animation, 0, true, nullptr);
    } else {
        inst->SetAnimationOnTrack(nullptr, 0, true, nullptr);
    }
    inst->SetSkinByName(skin);
    // SetAnimationOnTrack forces an update only when there is no mix. Forcing it here makes a
    // changed animation show in this draw even while mixing.
    if (inst->currentAnimation != before) inst->forceUpdate = 1;
    // With neither owner nor sprite, frames are measured at the game speed and no update event is
    // raised.
    inst->Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (spSkeleton* skeleton = inst->GetSkeleton()) DrawSkeleton(skeleton, colour, alpha, angle, skeleton->x, skeleton->y);
}

// Draws the animation at a time in seconds. A new instance is made per call, so nothing carries
// over from earlier draws.
void SkeletonAnimation::DrawAtTime(const char* animation, const char* skin, float time, float x, float y,
                                   float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    spBone_setYDown(1);
    CSkeletonInstance temporary(nullptr, this);
    temporary.SetAnimationOnTrack(animation, 0, true, nullptr);
    temporary.SetSkinByName(skin);
    temporary.PoseAtTime(time, x, y, xscale, yscale, angle);
    if (spSkeleton* skeleton = temporary.GetSkeleton())
        DrawSkeleton(skeleton, colour, alpha, angle, skeleton->x, skeleton->y);
}

// Draws the source's look with another animation, skin and place, leaving the source unposed. The
// data comes from the source through CopyFrom, not from this object.
void SkeletonAnimation::DrawInstanceCopy(const CSkeletonInstance& source, const char* animation, const char* skin,
                                         float frame, float x, float y, float xscale, float yscale, float angle,
                                         uint32_t colour, float alpha) {
    spBone_setYDown(1);
    CSkeletonInstance copy(nullptr, nullptr);
    copy.CopyFrom(source);
    copy.SetAnimationOnTrack(animation, 0, true, nullptr);
    copy.SetSkinByName(skin);
    copy.Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (const spSkeleton* shown = source.GetSkeleton()) {
        // Runs after Pose, because applying an animation may change the slots' attachments. The
        // last argument limits the search to attachments made at run time, so those from the data
        // stay as the animation set them.
        for (const spSlot* slot : shown->slots)
            if (slot->attachment && slot->data)
                copy.SetAttachment(slot->data->name.c_str(), slot->attachment->name.c_str(), true);
    }
    if (spSkeleton* skeleton = copy.GetSkeleton()) DrawSkeleton(skeleton, colour, alpha, angle, skeleton->x, skeleton->y);
}

// Draws only the bounding outlines of a temporary pose. The sprite is handed on so that its own
// playback speed can turn the frame into time.
void SkeletonAnimation::DrawCollision(const char* animation, float frame, float x, float y, float xscale,
                                      float yscale, float angle, const CSpriteTW* sprite) {
    spBone_setYDown(1);
    CSkeletonInstance temporary(nullptr, this);
    temporary.SetAnimationOnTrack(animation, 0, true, nullptr);
    temporary.Pose(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    DrawBounds(temporary.GetBoundsObject());
}

// ---- the slot hit test ----

bool HitTestRegionAttachment(spSlot* slot, float x, float y) {
    // The world corners do not include the drawing angle, so the point is compared with the
    // unturned region. This goes for all three slot tests.
    if (!slot || !slot->attachment || slot->attachment->type != SP_ATTACHMENT_REGION) return false;
    float c[8] = {};
    spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(slot->attachment), slot->bone, c, 0, 2);
    // Inside means a negative cross product for all four edges, 0 to 1, 2 to 3, 1 to 2 and 3 to 0,
    // in corner numbers.
    return SkelCross(c, c + 2, x, y) < 0 && SkelCross(c + 4, c + 6, x, y) < 0 && SkelCross(c + 2, c + 4, x, y) < 0 &&
           SkelCross(c + 6, c, x, y) < 0;
}

// The point hits when it lies strictly inside any one triangle, so a point exactly on an edge
// shared by two triangles counts for neither.
bool HitTestMeshAttachment(spSlot* slot, float x, float y) {
    if (!slot || !slot->attachment) return false;
    const spAttachmentType type = slot->attachment->type;
    if (type != SP_ATTACHMENT_MESH && type != SP_ATTACHMENT_LINKED_MESH) return false;
    auto* mesh = static_cast<spMeshAttachment*>(slot->attachment);
    const int32_t length = mesh->worldVerticesLength;
    if (length <= 0) return false;
    std::vector<float>& v = SkelHitScratch(size_t(length));
    spVertexAttachment_computeWorldVertices(mesh, slot, 0, length, v.data(), 0, 2);
    const int32_t vertices = length / 2;
    const std::vector<unsigned short>& t = mesh->triangles;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        // An index past the vertices ends the test as a miss before it can be used to read outside
        // the buffer.
        if (t[i] >= vertices || t[i + 1] >= vertices || t[i + 2] >= vertices) return false;
        const float* a = &v[2 * size_t(t[i])];
        const float* b = &v[2 * size_t(t[i + 1])];
        const float* c = &v[2 * size_t(t[i + 2])];
        if (SkelCross(a, b, x, y) < 0 && SkelCross(b, c, x, y) < 0 && SkelCross(c, a, x, y) < 0) return true;
    }
    return false;
}

// Requires the point to be on the positive side of each edge in turn, which describes the inside
// of a convex polygon only.
bool HitTestBoundingBoxAttachment(spSlot* slot, float x, float y) {
    if (!slot || !slot->attachment || slot->attachment->type != SP_ATTACHMENT_BOUNDING_BOX) return false;
    auto* box = static_cast<spBoundingBoxAttachment*>(slot->attachment);
    const int32_t length = box->worldVerticesLength;
    const int32_t points = length / 2;
    if (points < 2) return false;
    std::vector<float>& v = SkelHitScratch(size_t(length));
    spVertexAttachment_computeWorldVertices(box, slot, 0, length, v.data(), 0, 2);
    for (int32_t k = 0; k < points; ++k) {
        const int32_t n = (k + 1) % points;
        // Written as a negated comparison so that a NaN product counts as a miss, as 0 does.
        if (!(SkelCross(&v[2 * size_t(k)], &v[2 * size_t(n)], x, y) > 0)) return false;
    }
    return true;
}

// Poses the instance and fills the list with the names of the slots under the point. The instance
// keeps the new animation, skin and pose.
void SkeletonAnimation::FindSlotsAt(CSkeletonInstance* instance, const char* animation, const char* skin, float frame,
                                    float x, float y, float xscale, float yscale, float angle, float pointX,
                                    float pointY, CDS_List* list) {
    if (!list) return;
    // Cleared before the instance is checked, so a caller without one gets an empty list and not
    // old results.
    list->Clear();
    spBone_setYDown(1);
    if (!instance) return;
    // Unlike DrawWith, a null animation or skin keeps what the instance has now.
    if (animation) instance->SetAnimationOnTrack(animation, 0, true, nullptr);
    if (skin) instance->SetSkinByName(skin);
    instance->Pose(frame, x, y, xscale, yscale, angle, instance->GetOwner(), nullptr);
    const spSkeleton* skeleton = instance->GetSkeleton();
    if (!skeleton) return;
    // Draw order runs bottom to top: the topmost hit is listed first.
    for (auto it = skeleton->drawOrder.rbegin(); it != skeleton->drawOrder.rend(); ++it) {
        spSlot* slot = *it;
        if (!slot->attachment || !slot->data) continue;
        bool hit = false;
        switch (slot->attachment->type) {
            case SP_ATTACHMENT_REGION: hit = HitTestRegionAttachment(slot, pointX, pointY); break;
            case SP_ATTACHMENT_BOUNDING_BOX: hit = HitTestBoundingBoxAttachment(slot, pointX, pointY); break;
            case SP_ATTACHMENT_MESH:
            case SP_ATTACHMENT_LINKED_MESH: hit = HitTestMeshAttachment(slot, pointX, pointY); break;
            default: break;
        }
        if (hit) list->Add(BoxCString(slot->data->name.c_str()), 0);
    }
}

}  // namespace tw
