// Attachments: creation, texture coordinates, linked meshes, copies and shared ownership.
//
// A mesh holds one reference to its parent mesh (linked meshes read the parent's geometry) and
// one to its deform attachment when that is another attachment, so whichever skin lets go last,
// nothing a mesh points at is freed under it.
#include <atomic>

#include "skeleton/SkeletonKit.h"

namespace {
namespace attachment_kinds {
std::atomic<int> nextVertexId{0};

template <typename T>
T* make(const char* name, spAttachmentType type) {
    auto* attachment = new T;
    attachment->name = name ? name : "";
    attachment->type = type;
    return attachment;
}

template <typename T>
T* makeVertex(const char* name, spAttachmentType type) {
    T* attachment = make<T>(name, type);
    attachment->id = nextVertexId.fetch_add(1, std::memory_order_relaxed);
    attachment->deformAttachment = attachment;
    return attachment;
}

// Points the vertex attachment's deform keys at `target`, holding a reference when it is another.
void setDeformAttachment(spVertexAttachment* attachment, spVertexAttachment* target) {
    if (attachment->deformAttachment == target) return;
    if (attachment->deformAttachment && attachment->deformAttachment != attachment)
        spAttachment_dispose(attachment->deformAttachment);
    attachment->deformAttachment = target ? target : attachment;
    if (target && target != attachment) ++target->refCount;
}

bool isVertexKind(spAttachmentType type) {
    return type == SP_ATTACHMENT_BOUNDING_BOX || type == SP_ATTACHMENT_MESH || type == SP_ATTACHMENT_LINKED_MESH ||
           type == SP_ATTACHMENT_PATH || type == SP_ATTACHMENT_CLIPPING;
}

// A copy shares the source's deform attachment: take our own reference to it, and a fresh id.
void adoptCopiedVertexLinks(spVertexAttachment* copy, const spVertexAttachment* source) {
    copy->refCount = 1;
    copy->id = nextVertexId.fetch_add(1, std::memory_order_relaxed);
    spVertexAttachment* deform = source->deformAttachment;
    copy->deformAttachment = copy;
    setDeformAttachment(copy, deform == source ? const_cast<spVertexAttachment*>(source) : deform);
}
}  // namespace attachment_kinds
}  // namespace

spRegionAttachment* spRegionAttachment_create(const char* name) {
    return attachment_kinds::make<spRegionAttachment>(name, SP_ATTACHMENT_REGION);
}
spMeshAttachment* spMeshAttachment_create(const char* name) {
    return attachment_kinds::makeVertex<spMeshAttachment>(name, SP_ATTACHMENT_MESH);
}
spBoundingBoxAttachment* spBoundingBoxAttachment_create(const char* name) {
    return attachment_kinds::makeVertex<spBoundingBoxAttachment>(name, SP_ATTACHMENT_BOUNDING_BOX);
}
spClippingAttachment* spClippingAttachment_create(const char* name) {
    return attachment_kinds::makeVertex<spClippingAttachment>(name, SP_ATTACHMENT_CLIPPING);
}
spPathAttachment* spPathAttachment_create(const char* name) {
    return attachment_kinds::makeVertex<spPathAttachment>(name, SP_ATTACHMENT_PATH);
}
spPointAttachment* spPointAttachment_create(const char* name) {
    return attachment_kinds::make<spPointAttachment>(name, SP_ATTACHMENT_POINT);
}

// Corners in the order BL, UL, UR, BR (x, y each). Texture v grows down the page, so the image's
// bottom edge is at v2. A region packed turned 90 degrees has its image turned counter-clockwise
// on the page (its top edge along the region's left side); 270 is the other way round.
void spRegionAttachment_setUVs(spRegionAttachment* region, float u, float v, float u2, float v2, int degrees) {
    float* uvs = region->uvs;
    float bl[2], ul[2], ur[2], br[2];
    switch (((degrees % 360) + 360) % 360) {
        case 90:
            bl[0] = u2, bl[1] = v2, ul[0] = u, ul[1] = v2, ur[0] = u, ur[1] = v, br[0] = u2, br[1] = v;
            break;
        case 180:
            bl[0] = u2, bl[1] = v, ul[0] = u2, ul[1] = v2, ur[0] = u, ur[1] = v2, br[0] = u, br[1] = v;
            break;
        case 270:
            bl[0] = u, bl[1] = v, ul[0] = u2, ul[1] = v, ur[0] = u2, ur[1] = v2, br[0] = u, br[1] = v2;
            break;
        default:
            bl[0] = u, bl[1] = v2, ul[0] = u, ul[1] = v, ur[0] = u2, ur[1] = v, br[0] = u2, br[1] = v2;
            break;
    }
    const float* corners[4] = {bl, ul, ur, br};
    for (int i = 0; i < 4; ++i) {
        uvs[i * 2] = corners[i][0];
        uvs[i * 2 + 1] = corners[i][1];
    }
}

// regionUVs are 0..1 over the original (untrimmed) image, v down from its top. The packed part
// sits offsetX in from the image's left and offsetY up from its bottom; the page coordinates of
// the whole image follow from the region's size on the page and its turn.
void spMeshAttachment_updateUVs(spMeshAttachment* mesh) {
    const std::vector<float>& in = mesh->regionUVs;
    mesh->uvs.resize(in.size());
    float u = mesh->regionU, v = mesh->regionV;
    const float du = mesh->regionU2 - mesh->regionU, dv = mesh->regionV2 - mesh->regionV;
    const float w = mesh->regionWidth, h = mesh->regionHeight;
    const float ow = mesh->regionOriginalWidth, oh = mesh->regionOriginalHeight;
    const float ox = mesh->regionOffsetX, oy = mesh->regionOffsetY;
    const int degrees = ((mesh->regionDegrees % 360) + 360) % 360;
    const bool turned = degrees == 90 || degrees == 270;
    // Page size in pixels from the region's extent on the page (turned regions lie h wide, w tall).
    const float pageW = du != 0 ? (turned ? h : w) / du : 0;
    const float pageH = dv != 0 ? (turned ? w : h) / dv : 0;
    if (pageW <= 0 || pageH <= 0) {
        // No usable region (none found, or zero-sized): every vertex samples the region's corner.
        for (size_t i = 0; i + 1 < in.size(); i += 2) mesh->uvs[i] = u, mesh->uvs[i + 1] = v;
        return;
    }
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        const float ru = in[i], rv = in[i + 1];
        float pu = 0, pv = 0;
        switch (degrees) {
            case 90:  // image top along the left side, image left along the bottom
                pu = (u - (oh - oy - h) / pageW) + rv * oh / pageW;
                pv = (v - (ow - ox - w) / pageH) + (1 - ru) * ow / pageH;
                break;
            case 180:
                pu = (u - (ow - ox - w) / pageW) + (1 - ru) * ow / pageW;
                pv = (v - oy / pageH) + (1 - rv) * oh / pageH;
                break;
            case 270:  // image top along the right side, image left along the top
                pu = (u - oy / pageW) + (1 - rv) * oh / pageW;
                pv = (v - ox / pageH) + ru * ow / pageH;
                break;
            default:
                pu = (u - ox / pageW) + ru * ow / pageW;
                pv = (v - (oh - oy - h) / pageH) + rv * oh / pageH;
                break;
        }
        mesh->uvs[i] = pu;
        mesh->uvs[i + 1] = pv;
    }
}

void spMeshAttachment_setParentMesh(spMeshAttachment* mesh, spMeshAttachment* parent) {
    if (!mesh || mesh == parent) return;
    if (parent) ++parent->refCount;
    if (mesh->parentMesh) spAttachment_dispose(mesh->parentMesh);
    mesh->parentMesh = parent;
    if (!parent) return;
    mesh->bones = parent->bones;
    mesh->vertices = parent->vertices;
    mesh->worldVerticesLength = parent->worldVerticesLength;
    mesh->regionUVs = parent->regionUVs;
    mesh->triangles = parent->triangles;
    mesh->hullLength = parent->hullLength;
    mesh->edges = parent->edges;
    mesh->width = parent->width;
    mesh->height = parent->height;
}

spMeshAttachment* spMeshAttachment_newLinkedMesh(spMeshAttachment* mesh) {
    if (!mesh) return nullptr;
    spMeshAttachment* copy = spMeshAttachment_create(mesh->name.c_str());
    copy->rendererObject = mesh->rendererObject;
    copy->regionU = mesh->regionU, copy->regionV = mesh->regionV;
    copy->regionU2 = mesh->regionU2, copy->regionV2 = mesh->regionV2;
    copy->regionDegrees = mesh->regionDegrees;
    copy->regionOffsetX = mesh->regionOffsetX, copy->regionOffsetY = mesh->regionOffsetY;
    copy->regionWidth = mesh->regionWidth, copy->regionHeight = mesh->regionHeight;
    copy->regionOriginalWidth = mesh->regionOriginalWidth, copy->regionOriginalHeight = mesh->regionOriginalHeight;
    copy->path = mesh->path;
    copy->color = mesh->color;
    attachment_kinds::setDeformAttachment(copy, mesh->deformAttachment);
    spMeshAttachment_setParentMesh(copy, mesh->parentMesh ? mesh->parentMesh : mesh);
    spMeshAttachment_updateUVs(copy);
    return copy;
}

spAttachment* spAttachment_copy(spAttachment* attachment) {
    if (!attachment) return nullptr;
    switch (attachment->type) {
        case SP_ATTACHMENT_REGION: {
            auto* copy = new spRegionAttachment(*static_cast<spRegionAttachment*>(attachment));
            copy->refCount = 1;
            return copy;
        }
        case SP_ATTACHMENT_POINT: {
            auto* copy = new spPointAttachment(*static_cast<spPointAttachment*>(attachment));
            copy->refCount = 1;
            return copy;
        }
        case SP_ATTACHMENT_MESH:
        case SP_ATTACHMENT_LINKED_MESH: {
            auto* mesh = static_cast<spMeshAttachment*>(attachment);
            if (mesh->parentMesh) return spMeshAttachment_newLinkedMesh(mesh);
            auto* copy = new spMeshAttachment(*mesh);
            attachment_kinds::adoptCopiedVertexLinks(copy, mesh);
            return copy;
        }
        case SP_ATTACHMENT_BOUNDING_BOX: {
            auto* source = static_cast<spBoundingBoxAttachment*>(attachment);
            auto* copy = new spBoundingBoxAttachment(*source);
            attachment_kinds::adoptCopiedVertexLinks(copy, source);
            return copy;
        }
        case SP_ATTACHMENT_CLIPPING: {
            auto* source = static_cast<spClippingAttachment*>(attachment);
            auto* copy = new spClippingAttachment(*source);
            attachment_kinds::adoptCopiedVertexLinks(copy, source);
            return copy;
        }
        case SP_ATTACHMENT_PATH: {
            auto* source = static_cast<spPathAttachment*>(attachment);
            auto* copy = new spPathAttachment(*source);
            attachment_kinds::adoptCopiedVertexLinks(copy, source);
            return copy;
        }
    }
    return nullptr;
}

void spAttachment_dispose(spAttachment* attachment) {
    if (!attachment || --attachment->refCount > 0) return;
    if (attachment_kinds::isVertexKind(attachment->type)) {
        auto* vertex = static_cast<spVertexAttachment*>(attachment);
        if (vertex->deformAttachment && vertex->deformAttachment != vertex) spAttachment_dispose(vertex->deformAttachment);
        vertex->deformAttachment = nullptr;
        if (attachment->type == SP_ATTACHMENT_MESH || attachment->type == SP_ATTACHMENT_LINKED_MESH) {
            auto* mesh = static_cast<spMeshAttachment*>(attachment);
            spAttachment_dispose(mesh->parentMesh);
            mesh->parentMesh = nullptr;
        }
    }
    delete attachment;
}

// The reader's linked meshes set their deform attachment through here (a reference is held).
void spVertexAttachment_setDeformAttachment(spVertexAttachment* attachment, spVertexAttachment* target) {
    attachment_kinds::setDeformAttachment(attachment, target);
}
