// The orderly end of the game: once the game has ended itself, the main loop stops after the frame
// and the run step returns the game's exit code through its normal shutdown.
#pragma once

#include <cstdint>

namespace tw {

void SetGameExit(int32_t exitCode);
bool GameExitRequested();
int32_t GameExitCode();
void ClearGameExit();

}  // namespace tw
