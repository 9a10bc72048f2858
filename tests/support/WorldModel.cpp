/*
 * Starts the VM, then registers three chunk handlers, behind a plain static flag that is set
 * before the work begins.
 */
#include "WorldModel.h"

#include "core/CoreChunks.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "twvm/VM.h"

namespace tw::test {

void StartWorldModel() {
    static bool started = false;
    if (started) return;
    started = true;
    VMInit(2, false);
    RegisterCoreChunkHandlers();
    RegisterObjectChunkHandler();
    RegisterRoomChunkHandler();
}

}  // namespace tw::test
