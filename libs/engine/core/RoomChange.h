// The pending room change: script requests to go to a room, end the game or restart it are only
// recorded here; the framework carries them out after the current room's step, and the room step
// skips its event phases while one is pending. An ended game leaves its exit code here for the
// main loop, which stops after the frame, and the run step, which returns it.
#pragma once

#include <cstdint>

namespace tw {

constexpr uint16_t kRoomChangeGoto = 0;
constexpr uint16_t kRoomChangeEndGame = 1;
constexpr uint16_t kRoomChangeRestart = 2;

// Room indices at or above this name no room.
constexpr int32_t kMaxRoomIndex = 100000;

struct PendingRoomChange {
    uint16_t kind = kRoomChangeGoto;
    int32_t target = -1;
    int32_t exitCode = 0;
};

PendingRoomChange& GetPendingRoomChange();

// A change is pending when its kind is not "go to", or it names a room (0 to 99,999).
bool RoomChangePending();
void ClearPendingRoomChange();

// The last request before the change is carried out wins.
void RequestRoomGoto(int32_t roomIndex);
void RequestGameEnd(int32_t exitCode);
void RequestGameRestart();

// The orderly end of the game: set once the game has ended, read by the loops and the run step.
void SetGameExit(int32_t exitCode);
bool GameExitRequested();
int32_t GameExitCode();
void ClearGameExit();

}  // namespace tw
