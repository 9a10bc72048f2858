// What the game benchmarks share: the engine started as korvel starts it (the VM, the entity
// store, the timing and every module), a tool-built game loaded and its first room entered.
#pragma once

#include "core/FrameTimer.h"
#include "entities/EntityStore.h"
#include "framework/Framework.h"
#include "modules/Modules.h"
#include "rooms/Room.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

// The first room of the game, or null when the game does not load or has no room.
inline tw::CRoomTW* StartBenchGame(const char* wad) {
    tw::VMInit(0, false);
    tw::GetEntityStore().GrowPageTable();
    tw::TimingInit();
    tw::RegisterAllModules();
    if (!tw::LoadWad(wad)) return nullptr;
    tw::GotoFirstRoom();
    return tw::GetCurrentRoom();
}
