// The room module: the ROOM chunk reader.
#include "modules/ModuleInits.h"
#include "twroom/Room.h"

namespace tw {

void RoomModuleInit() { RegisterRoomChunkHandler(); }

}  // namespace tw
