// The atlas attachment loader: regions and meshes take their texture region from the atlas.
#include "skeleton/SkeletonKit.h"

namespace {

// The packed and original sizes of the texture region, which regions and meshes both keep.
template <typename Attachment>
void LoaderTakeRegionSize(Attachment* attachment, const spAtlasRegion* region) {
    // Offsets and sizes must come from the same region: spMeshAttachment_updateUVs combines them
    // to place the untrimmed image on the page.
    attachment->regionOffsetX = region->offsetX;
    attachment->regionOffsetY = region->offsetY;
    attachment->regionWidth = static_cast<float>(region->width);
    attachment->regionHeight = static_cast<float>(region->height);
    attachment->regionOriginalWidth = static_cast<float>(region->originalWidth);
    attachment->regionOriginalHeight = static_cast<float>(region->originalHeight);
}

}  // namespace

spAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas) {
    auto* loader = new spAttachmentLoader;
    loader->atlas = atlas;
    return loader;
}

void spAttachmentLoader_dispose(spAttachmentLoader* loader) { delete loader; }

spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* loader, spSkin*, spAttachmentType type,
                                                  const char* name, const char* path) {
    if (!loader) return nullptr;
    // Cleared on each call, so the error texts describe only the latest one.
    loader->error1.clear();
    loader->error2.clear();
    // The attachment keeps `name`; `path` only picks the atlas region, with the name as fallback.
    const char* regionPath = path ? path : name;
    spAtlasRegion* region = nullptr;
    // With no atlas the lookup is skipped, and regions and meshes are still created, just without
    // a texture region.
    if ((type == SP_ATTACHMENT_REGION || type == SP_ATTACHMENT_MESH || type == SP_ATTACHMENT_LINKED_MESH) &&
        loader->atlas) {
        region = spAtlas_findRegion(loader->atlas, regionPath);
        if (!region) {
            loader->error1 = type == SP_ATTACHMENT_REGION ? "Region not found: " : "Region not found for mesh: ";
            loader->error2 = regionPath ? regionPath : "";
            return nullptr;
        }
    }
    switch (type) {
        case SP_ATTACHMENT_REGION: {
            spRegionAttachment* attachment = spRegionAttachment_create(name);
            if (region) {
                // This points at the atlas's own region, which spAtlas_dispose deletes, so the
                // atlas must outlive the attachment's use of it.
                attachment->rendererObject = region;
                spRegionAttachment_setUVs(attachment, region->u, region->v, region->u2, region->v2, region->degrees);
                LoaderTakeRegionSize(attachment, region);
            }
            return attachment;
        }
        case SP_ATTACHMENT_MESH:
        case SP_ATTACHMENT_LINKED_MESH: {
            // Linked meshes start as plain meshes here; their parent is attached separately
            // through spMeshAttachment_setParentMesh.
            spMeshAttachment* attachment = spMeshAttachment_create(name);
            if (region) {
                attachment->rendererObject = region;
                // Only the region's corners are stored. The per-vertex coordinates need regionUVs,
                // so spMeshAttachment_updateUVs has to run once the geometry is filled in.
                attachment->regionU = region->u, attachment->regionV = region->v;
                attachment->regionU2 = region->u2, attachment->regionV2 = region->v2;
                attachment->regionDegrees = region->degrees;
                LoaderTakeRegionSize(attachment, region);
            }
            return attachment;
        }
        // This kind and the three below draw no texture, so they never consult the atlas.
        case SP_ATTACHMENT_BOUNDING_BOX:
            return spBoundingBoxAttachment_create(name);
        case SP_ATTACHMENT_PATH:
            return spPathAttachment_create(name);
        case SP_ATTACHMENT_POINT:
            return spPointAttachment_create(name);
        case SP_ATTACHMENT_CLIPPING:
            return spClippingAttachment_create(name);
    }
    // Reached only when `type` holds a value outside the cases above; its number goes into the
    // message.
    loader->error1 = "Unknown attachment type: ";
    loader->error2 = std::to_string(static_cast<int>(type));
    return nullptr;
}
