// Test binaries of the world model alone (objects, instances, rooms: no renderer, no GPU device)
// link this: the VM has started (without collections) and the chunk readers of the world model
// are registered, so that they can load a game file built by wadtool.
#include <gtest/gtest.h>

#include "core/CoreChunks.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "twvm/VM.h"

namespace {

class WorldModelEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tw::VMInit(2, false);
        tw::RegisterCoreChunkHandlers();
        tw::RegisterObjectChunkHandler();
        tw::RegisterRoomChunkHandler();
    }
};

[[maybe_unused]] ::testing::Environment* const gWorldModelEnvironment =
    ::testing::AddGlobalTestEnvironment(new WorldModelEnvironment);

}  // namespace
