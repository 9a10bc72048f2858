// Attachments placed in world space: region corners, vertex attachments (on their slot's bone or
// weighted over several bones, with the slot's deform), points.
#include <algorithm>
#include <cmath>

#include "skeleton/BonePose.h"
#include "skeleton/SkeletonKit.h"

// The region's corners about the attachment's centre. Whitespace stripped when packing is put
// back: the packed part sits regionOffset in from the original image's bottom-left corner, and
// regionWidth x regionHeight is its upright size (a region packed turned keeps its upright size
// here; only its uvs turn). Corners in the order bottom-left, top-left, top-right, bottom-right.
void spRegionAttachment_updateOffset(spRegionAttachment* region) {
    // A region attachment without an atlas region covers its width and height whole.
    const bool hasRegion = region->regionOriginalWidth > 0 && region->regionOriginalHeight > 0;
    const float originalWidth = hasRegion ? region->regionOriginalWidth : region->width;
    const float originalHeight = hasRegion ? region->regionOriginalHeight : region->height;
    const float packedWidth = hasRegion ? region->regionWidth : region->width;
    const float packedHeight = hasRegion ? region->regionHeight : region->height;
    const float offsetX = hasRegion ? region->regionOffsetX : 0;
    const float offsetY = hasRegion ? region->regionOffsetY : 0;

    const float regionScaleX = originalWidth != 0 ? region->width / originalWidth * region->scaleX : 0;
    const float regionScaleY = originalHeight != 0 ? region->height / originalHeight * region->scaleY : 0;
    const float left = -region->width / 2 * region->scaleX + offsetX * regionScaleX;
    const float bottom = -region->height / 2 * region->scaleY + offsetY * regionScaleY;
    const float right = left + packedWidth * regionScaleX;
    const float top = bottom + packedHeight * regionScaleY;

    const float cosine = std::cos(region->rotation * kitpose::kDegRad);
    const float sine = std::sin(region->rotation * kitpose::kDegRad);
    const float corners[4][2] = {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
    for (int i = 0; i < 4; ++i) {
        const float cx = corners[i][0], cy = corners[i][1];
        region->offset[i * 2] = cx * cosine - cy * sine + region->x;
        region->offset[i * 2 + 1] = cx * sine + cy * cosine + region->y;
    }
}

void spRegionAttachment_computeWorldVertices(spRegionAttachment* region, spBone* bone, float* worldVertices, int offset,
                                             int stride) {
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d, x = bone->worldX, y = bone->worldY;
    for (int i = 0; i < 4; ++i, offset += stride) {
        const float ox = region->offset[i * 2], oy = region->offset[i * 2 + 1];
        worldVertices[offset] = ox * a + oy * b + x;
        worldVertices[offset + 1] = ox * c + oy * d + y;
    }
}

// `start` and `count` are in floats of world vertices (two per vertex). Vertices the attachment
// does not have (a short deform, a cut bone list, an index beyond the skeleton) come out at 0.
void spVertexAttachment_computeWorldVertices(spVertexAttachment* attachment, spSlot* slot, int start, int count,
                                             float* worldVertices, int offset, int stride) {
    if (start < 0 || count <= 0) return;
    const int vertexCount = count >> 1;
    const std::vector<float>& deform = slot->deform;
    if (attachment->bones.empty()) {
        const std::vector<float>& vertices = deform.empty() ? attachment->vertices : deform;
        const spBone* bone = slot->bone;
        const float a = bone->a, b = bone->b, c = bone->c, d = bone->d, x = bone->worldX, y = bone->worldY;
        const size_t available = vertices.size() >= static_cast<size_t>(start) ? vertices.size() - static_cast<size_t>(start) : 0;
        const int have = static_cast<int>(std::min<size_t>(available / 2, static_cast<size_t>(vertexCount)));
        const float* v = vertices.data() + (have > 0 ? start : 0);
        int w = offset;
        for (int i = 0; i < have; ++i, v += 2, w += stride) {
            worldVertices[w] = v[0] * a + v[1] * b + x;
            worldVertices[w + 1] = v[0] * c + v[1] * d + y;
        }
        for (int i = have; i < vertexCount; ++i, w += stride) worldVertices[w] = worldVertices[w + 1] = 0;
        return;
    }

    // Weighted: per vertex a bone count, then per bone its index, and x, y, weight in vertices;
    // deform offsets are per (vertex, bone) pair.
    const std::vector<int>& bones = attachment->bones;
    const std::vector<float>& vertices = attachment->vertices;
    const std::vector<spBone*>& skeletonBones = slot->bone->skeleton->bones;
    const size_t boneCount = bones.size();
    size_t v = 0, pair = 0;
    for (int i = 0; i < start && v < boneCount; i += 2) {
        const size_t n = static_cast<size_t>(std::max(bones[v], 0));
        v += n + 1;
        pair += n;
    }
    const bool deformed = !deform.empty();
    int w = offset;
    for (int i = 0; i < vertexCount; ++i, w += stride) {
        float wx = 0, wy = 0;
        if (v < boneCount) {
            const size_t end = std::min(v + 1 + static_cast<size_t>(std::max(bones[v], 0)), boneCount);
            for (++v; v < end; ++v, ++pair) {
                const int index = bones[v];
                if (index < 0 || static_cast<size_t>(index) >= skeletonBones.size() || pair * 3 + 2 >= vertices.size()) {
                    continue;
                }
                const spBone* bone = skeletonBones[static_cast<size_t>(index)];
                float vx = vertices[pair * 3], vy = vertices[pair * 3 + 1];
                const float weight = vertices[pair * 3 + 2];
                if (deformed && pair * 2 + 1 < deform.size()) {
                    vx += deform[pair * 2];
                    vy += deform[pair * 2 + 1];
                }
                wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
                wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
            }
        }
        worldVertices[w] = wx;
        worldVertices[w + 1] = wy;
    }
}

void spPointAttachment_computeWorldPosition(const spPointAttachment* point, const spBone* bone, float* x, float* y) {
    *x = point->x * bone->a + point->y * bone->b + bone->worldX;
    *y = point->x * bone->c + point->y * bone->d + bone->worldY;
}

// The point's direction through the bone's axes, as a world angle.
float spPointAttachment_computeWorldRotation(const spPointAttachment* point, const spBone* bone) {
    const float cosine = std::cos(point->rotation * kitpose::kDegRad);
    const float sine = std::sin(point->rotation * kitpose::kDegRad);
    const float x = cosine * bone->a + sine * bone->b;
    const float y = cosine * bone->c + sine * bone->d;
    return std::atan2(y, x) * kitpose::kRadDeg;
}
