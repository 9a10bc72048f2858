// The framework module: it ties the game's rooms into the main loop. The loop start enters the
// project's first room, every frame's step callback runs the current room's step and then carries
// out a pending room change, and the loop end empties the instance-id table. Scripts only request
// changes (the room table's pending change); they happen after the step.
#pragma once

#include <cstdint>

#include "instances/Objects.h"
#include "twvm/Value.h"

namespace tw {

// What the framework needs of the rooms and their instances. Every operation acts on the current
// room; the room system installs it, and tests install a fake.
struct RoomDriver {
    // A slot of the room table that holds a room.
    bool (*roomExists)(int32_t index) = nullptr;
    // The current room's index, or -1.
    int32_t (*currentRoom)() = nullptr;
    void (*setCurrentRoom)(int32_t index) = nullptr;
    // Runs an event on all instances of the current room, persistent ones included.
    void (*performEventAll)(int32_t type, int32_t subtype) = nullptr;
    // True when the room is left for good (not persistent).
    bool (*prepareLeave)() = nullptr;
    // Runs CleanUp on every active instance of the room that is not persistent.
    void (*cleanUpActive)() = nullptr;
    void (*reset)() = nullptr;
    // True when the room must be built (it has no kept state).
    bool (*prepareEnter)() = nullptr;
    void (*build)() = nullptr;
    void (*step)() = nullptr;
    // Destroys every active instance of the room, running their Destroy and CleanUp events.
    void (*destroyActive)() = nullptr;
    void (*performAsyncEvent)(int32_t subtype) = nullptr;
};

void SetRoomDriver(const RoomDriver& driver);
// The driver over the room table and its current room.
RoomDriver RoomTableDriver();
const RoomDriver& GetRoomDriver();

// The room index of a script value: a room's object gives its index, another object -1; a number
// is still taken as an index, with a deprecation warning unless it is -1; other values raise
// "value was not an asset ref".
int32_t ToRoomIndex(const twval& value);
bool RoomExists(int32_t index);
int32_t CurrentRoomIndex();

// Requests a change of room, the end of the game with its exit code, or a restart. The last
// request before the change is carried out wins.
void RequestRoomGoto(int32_t roomIndex);
void RequestGameEnd(int32_t exitCode);
void RequestGameRestart();
bool RoomChangePending();

// Requests the next or previous room of the room order; nothing at either end or without a room.
void RequestRoomGotoNext();
void RequestRoomGotoPrevious();

// Leaves the current room (Room End; for a room that is not persistent CleanUp and a reset) and
// starts the new one. An index that names no room does nothing.
void GotoRoom(int32_t index);
// Makes the room current, builds it unless it kept its state, and runs Game Start (when first)
// and Room Start.
void StartRoom(int32_t index, bool first);
// Room End and Game End, then every active instance is destroyed and a room that is not
// persistent is reset.
void EndGame();
// The step callback: the current room's step, then the pending change.
void PerformPendingRoomChange();
// Run by the frame loops after each frame: a quit request (the window closed, SIGINT or SIGTERM)
// that the game has not ended for yet ends it as game_end does, with the request's exit code.
void EndGameOnQuitRequest();
// The loop-start callback. The loop-end callback empties the instance-id table.
void GotoFirstRoom();

// The module's start: the async event queue and the three loop callbacks.
void FrameworkModuleInit();
// The "TW.Framework" options component and the render framework.
void RegisterFrameworkModule();

}  // namespace tw
