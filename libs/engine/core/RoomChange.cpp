/*
 * Holds the single pending room change and the game's exit state in file-level variables; each
 * request overwrites the whole pending record, so no field of an earlier one survives.
 */
#include "core/RoomChange.h"

namespace tw {

namespace {

PendingRoomChange gPending;
bool gGameExit = false;
int32_t gGameExitCode = 0;

}  // namespace

PendingRoomChange& GetPendingRoomChange() { return gPending; }

bool RoomChangePending() {
    // The cast makes negative targets huge: -1 becomes 4,294,967,295 and fails the test, so one
    // comparison checks both bounds.
    return gPending.kind != kRoomChangeGoto || static_cast<uint32_t>(gPending.target) < kMaxRoomIndex;
}

void ClearPendingRoomChange() { gPending = PendingRoomChange{}; }

void RequestRoomGoto(int32_t roomIndex) { gPending = PendingRoomChange{kRoomChangeGoto, roomIndex, 0}; }
void RequestGameEnd(int32_t exitCode) { gPending = PendingRoomChange{kRoomChangeEndGame, -1, exitCode}; }
void RequestGameRestart() { gPending = PendingRoomChange{kRoomChangeRestart, -1, 0}; }

void SetGameExit(int32_t exitCode) {
    gGameExit = true;
    gGameExitCode = exitCode;
}
bool GameExitRequested() { return gGameExit; }
int32_t GameExitCode() { return gGameExitCode; }
void ClearGameExit() {
    gGameExit = false;
    gGameExitCode = 0;
}

}  // namespace tw
