// The room module: the ROOM chunk reader, and the current room as the instances see it.
#include "modules/ModuleInits.h"
#include "twroom/Room.h"

namespace tw {

void RoomModuleInit() {
    RegisterRoomChunkHandler();
    InstallRoomInterface();
}

}  // namespace tw
