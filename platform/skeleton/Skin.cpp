// Skins: attachments by slot and name, plus the bones and constraints a skin switches on.
#include <algorithm>

#include "skeleton/SkeletonKit.h"

// Keeps a skin as a flat list of entries found by slot index and name, where an entry holds one
// reference to its attachment and disposing the skin gives those references back. The setter is
// the one way in: it takes over the caller's reference and releases whatever it replaces. Merging
// goes through the same setter, either after raising the count on a shared attachment
// (spSkin_addSkin) or with a newly made one (spSkin_copySkin), and both merges first add the bones
// and constraints that are missing.
spSkin* spSkin_create(const char* name) {
    auto* skin = new spSkin;
    skin->name = name ? name : "";
    return skin;
}

void spSkin_dispose(spSkin* skin) {
    if (!skin) return;
    for (spSkinEntry& entry : skin->entries) spAttachment_dispose(entry.attachment);
    delete skin;
}

void spSkin_setAttachment(spSkin* skin, int slotIndex, const char* name, spAttachment* attachment) {
    // The caller has handed over its reference even when the call is refused, so it is released
    // here instead of leaking.
    if (!skin || !name) {
        spAttachment_dispose(attachment);
        return;
    }
    for (spSkinEntry& entry : skin->entries) {
        if (entry.slotIndex == slotIndex && entry.name == name) {
            if (entry.attachment != attachment) spAttachment_dispose(entry.attachment);
            else spAttachment_dispose(attachment);  // the same one again: keep a single reference
            entry.attachment = attachment;
            return;
        }
    }
    skin->entries.push_back(spSkinEntry{slotIndex, name, attachment});
}

spAttachment* spSkin_getAttachment(const spSkin* skin, int slotIndex, const char* name) {
    if (!skin || !name) return nullptr;
    for (const spSkinEntry& entry : skin->entries)
        if (entry.slotIndex == slotIndex && entry.name == name) return entry.attachment;
    return nullptr;
}

namespace {
namespace skin_merge {
template <typename T>
void addMissing(std::vector<T*>& into, const std::vector<T*>& from) {
    // Items already in the list keep their place and new ones go to the end in source order, so
    // merging the same skin twice adds nothing.
    for (T* item : from)
        if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(item);
}

void addBonesAndConstraints(spSkin* skin, const spSkin* other) {
    addMissing(skin->bones, other->bones);
    addMissing(skin->ikConstraints, other->ikConstraints);
    addMissing(skin->transformConstraints, other->transformConstraints);
    addMissing(skin->pathConstraints, other->pathConstraints);
}
}  // namespace skin_merge
}  // namespace

void spSkin_addSkin(spSkin* skin, const spSkin* other) {
    if (!skin || !other || skin == other) return;
    skin_merge::addBonesAndConstraints(skin, other);
    for (const spSkinEntry& entry : other->entries) {
        // The setter stores a null attachment like any other, so an entry can be empty.
        if (!entry.attachment) continue;
        // Raised before the call because the setter takes one reference. If this skin already
        // holds the same attachment, the setter drops exactly this extra one.
        ++entry.attachment->refCount;
        spSkin_setAttachment(skin, entry.slotIndex, entry.name.c_str(), entry.attachment);
    }
}

void spSkin_copySkin(spSkin* skin, const spSkin* other) {
    if (!skin || !other || skin == other) return;
    skin_merge::addBonesAndConstraints(skin, other);
    // Entries are copied by value first: setting into `skin` cannot disturb `other`'s list, but a
    // copy keeps the loop safe should the two ever share storage.
    const std::vector<spSkinEntry> entries = other->entries;
    for (const spSkinEntry& entry : entries) {
        if (!entry.attachment) continue;
        spAttachment* copy = nullptr;
        if (entry.attachment->type == SP_ATTACHMENT_MESH || entry.attachment->type == SP_ATTACHMENT_LINKED_MESH)
            copy = spMeshAttachment_newLinkedMesh(static_cast<spMeshAttachment*>(entry.attachment));
        else
            copy = spAttachment_copy(entry.attachment);
        // The new attachment's only reference passes to the skin. A null copy leaves the skin's
        // present entry untouched.
        if (copy) spSkin_setAttachment(skin, entry.slotIndex, entry.name.c_str(), copy);
    }
}
