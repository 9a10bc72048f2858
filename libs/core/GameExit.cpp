#include "core/GameExit.h"

namespace tw {

namespace {

bool gGameExit = false;
int32_t gGameExitCode = 0;

}  // namespace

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
