// The orderly end of the game: once the game has ended itself, the main loop stops after the frame
// and the run step returns the game's exit code through its normal shutdown.
#pragma once

#include <cstdint>

namespace tw {

void SetGameExit(int32_t exitCode);
bool GameExitRequested();
int32_t GameExitCode();
// Forgets the end and any quit request, for a game run again in the same process.
void ClearGameExit();

// A request from outside the game to end it: the window was closed, or SIGINT or SIGTERM came.
// The frame loop then ends the game as game_end does, with exit code 0 after a window close and
// 128 + the signal number after a signal.
void RequestQuit();
bool QuitRequested();
// The number of the signal that asked the game to end; 0 when none came.
int32_t QuitSignal();
int32_t QuitExitCode();

// Makes SIGINT and SIGTERM quit requests. Only the handler's flag is touched in the signal; a
// second signal, while the game still ends from the first, exits the process at once with 128 +
// its number. Both are taken also when the process started with them ignored (as a shell starts
// background commands): the game still ends on them.
void InstallQuitSignalHandlers();

}  // namespace tw
