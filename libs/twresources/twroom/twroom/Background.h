// Tilesets (backgrounds): the resource kind that tilemaps draw their tiles from. Its type is
// registered beside the room's so that script values can be told apart; the tileset data and its
// chunk reader come with the tilemaps.
#pragma once

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class CBackgroundTW : public TaggedInherit<CBackgroundTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWBackground";

    void TraceChildren() override {}
};

// The tileset a script value stands for: an object whose native record is a tileset, or a tileset
// itself; null for anything else.
CBackgroundTW* ValueToBackground(const twval& value);

// Registers the room's and then the tileset's runtime type (once; also done at static start-up).
void RegisterRoomTypes();

}  // namespace tw
