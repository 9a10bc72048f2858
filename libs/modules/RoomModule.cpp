// The room module: the ROOM chunk reader and the room-change built-ins.
#include "modules/FrameworkModule.h"
#include "modules/ModuleInits.h"
#include "twroom/Room.h"

namespace tw {

void RoomModuleInit() {
    RegisterRoomChunkHandler();
    RegisterRoomChangeBuiltins();
}

}  // namespace tw
