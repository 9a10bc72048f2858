// The framework module's two inits, and the room-change and game built-ins that drive it.
#include "framework/FrameworkModule.h"

#include <cstdio>
#include <cstdlib>

#include "assets/AssetBuiltins.h"
#include "core/CoreHooks.h"
#include "framework/Framework.h"
#include "kelcore/ReflectionBuiltins.h"
#include "kelcore/RuntimeStateBuiltins.h"
#include "modules/ModuleInits.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A room argument: a room's object, or its index as a number.
struct RoomArgument {
    int32_t index;
};

}  // namespace

template <>
struct ArgumentConverter<RoomArgument> {
    static RoomArgument Convert(const twval& v) { return RoomArgument{ToRoomIndex(v)}; }
};

namespace {

void Impl_room_goto(RoomArgument room) {
    if (!RoomExists(room.index))
        RaiseError("Room does not exist. Make sure the WAD containing the room has been loaded");
    RequestRoomGoto(room.index);
}

void Impl_room_goto_next() { RequestRoomGotoNext(); }
void Impl_room_goto_previous() { RequestRoomGotoPrevious(); }

void Impl_room_restart() {
    const int32_t current = CurrentRoomIndex();
    if (current >= 0) RequestRoomGoto(current);
}

void Impl_game_end(Optional<int32_t> errorCode) {
    const int32_t code = errorCode.Or(0);
    if (!CoreHasGameLoop()) {
        // Nothing runs after this frame: the game's code ends the process now.
        std::fflush(stdout);
        std::exit(code);
    }
    RequestGameEnd(code);
}

void Impl_game_restart() { RequestGameRestart(); }

}  // namespace

void FrameworkModuleStart() { FrameworkModuleInit(); }

void RegisterFrameworkSystem() { RegisterFrameworkModule(); }

void RegisterRoomChangeBuiltins() {
    DefineBuiltin<Impl_room_goto, "room_goto", "roomRef">();
    DefineBuiltin<Impl_room_goto_next, "room_goto_next">();
    DefineBuiltin<Impl_room_goto_previous, "room_goto_previous">();
    DefineBuiltin<Impl_room_restart, "room_restart">();
}

void RuntimeModuleInit() {
    DefineBuiltin<Impl_game_end, "game_end", "errorCode">({.attributes = 0, .length = 0});
    DefineBuiltin<Impl_game_restart, "game_restart">({.attributes = 0});
    RegisterReflectionBuiltins();
    RegisterAssetBuiltins();
    RegisterRuntimeStateBuiltins();
}

}  // namespace tw
