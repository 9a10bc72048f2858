// Skeleton sprites and the skeletons of instances: which skeleton data a skeleton sprite animates,
// the skeleton an instance's sprite component holds, and the skin objects that scripts make.
#pragma once

#include <memory>

#include "skeleton/Skeleton.h"
#include "twvm/OwnedData.h"

namespace tw {

class CInstance;
class CSpriteTW;

// Gives a skeleton sprite its skeleton data (null takes it away); the data must outlive the
// sprite's skeletons.
void SetSpriteSkeletonData(const CSpriteTW* sprite, const SkeletonData* data);
const SkeletonData* GetSpriteSkeletonData(const CSpriteTW* sprite);

// The instance's skeleton, made on first use when its sprite is a skeleton sprite with data (and
// made again when the sprite's data is another); null otherwise.
CSkeletonInstance* GetSkeletonInstance(CInstance* instance);

// A skin made by skeleton_skin_create; skeletons that show it keep it alive.
class CSkeletonSkin : public TaggedInherit<CSkeletonSkin, TWInstance> {
public:
    static constexpr const char* kTypeName = "TWInstance";

    explicit CSkeletonSkin(std::unique_ptr<SkeletonSkin> skin) : skin(std::move(skin)) {}
    void TraceChildren() override {}

    std::unique_ptr<SkeletonSkin> skin;
};

// Whether skeleton drawing applies the slots' blend modes.
bool SkeletonBlendModesEnabled();

// The skeleton being drawn or tested, set around single calls; null otherwise. Animation events
// reach scripts only while it is set, and always on its owner.
extern CSkeletonInstance* CurrentSkeletonInstance;

// The map of the animation event that is running (the event's "name", "track", "integer", "float"
// and "string"), held by a collector root while it runs; null outside one.
class CDS_Map;
CDS_Map* SkeletonEventData();

}  // namespace tw
