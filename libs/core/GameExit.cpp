#include "core/GameExit.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace tw {

namespace {

bool gGameExit = false;
int32_t gGameExitCode = 0;
bool gQuitRequested = false;

// Written in the signal handler, on whichever thread takes the signal.
std::atomic<int> gQuitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free flag");

void OnQuitSignal(int signo) {
    int none = 0;
    if (!gQuitSignal.compare_exchange_strong(none, signo)) _exit(128 + signo);
}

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
    gQuitRequested = false;
    gQuitSignal = 0;
}

void RequestQuit() { gQuitRequested = true; }
bool QuitRequested() { return gQuitRequested || gQuitSignal != 0; }
int32_t QuitSignal() { return gQuitSignal; }
int32_t QuitExitCode() {
    const int signo = gQuitSignal;
    return signo != 0 ? 128 + signo : 0;
}

void InstallQuitSignalHandlers() {
    for (const int signo : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        // Blocking calls (the debugger's accept, file reads) go on; the frame loop sees the flag.
        action.sa_flags = SA_RESTART;
        sigaction(signo, &action, nullptr);
    }
}

}  // namespace tw
