// The event pump against a bare SDL_PollEvent loop: 10,000 pushed events (keys, text, mouse
// motion, buttons and wheel) drained by PumpSDLEvents(false), which hands each to its listener
// lists and the input state, and drained by a loop that only reads them, in one run. Target: the
// pump takes at most 1.3 times the bare loop's time and allocates nothing per event.
// Usage: input [rounds]; prints the table and exits 1 when a target is missed.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CountingNew.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEvents = 10000;

std::vector<SDL_Event> MakeEvents() {
    std::vector<SDL_Event> events;
    events.reserve(kEvents);
    const SDL_Keycode keys[] = {SDLK_a, SDLK_LSHIFT, SDLK_SPACE, SDLK_F5, SDLK_KP_ENTER, SDLK_RIGHT};
    for (int i = 0; events.size() < kEvents; ++i) {
        SDL_Event e{};
        switch (i % 8) {
            case 0:
            case 1:
                e.type = i % 8 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.keysym.sym = keys[(i / 8) % 6];
                break;
            case 2:
                e.type = SDL_TEXTINPUT;
                e.text.text[0] = 'a' + i % 26;
                break;
            case 3:
            case 4:
            case 5:
                e.type = SDL_MOUSEMOTION;
                e.motion.x = i % 640;
                e.motion.y = i % 480;
                e.motion.xrel = 1;
                break;
            case 6:
                e.type = (i / 8) % 2 ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
                e.button.button = 1 + (i / 16) % 3;
                e.button.clicks = 1;
                break;
            default:
                e.type = SDL_MOUSEWHEEL;
                e.wheel.y = 1;
                break;
        }
        events.push_back(e);
    }
    return events;
}

void Push(std::vector<SDL_Event>& events) {
    for (SDL_Event& e : events) {
        if (SDL_PushEvent(&e) != 1) {
            std::fprintf(stderr, "SDL_PushEvent: %s\n", SDL_GetError());
            std::exit(2);
        }
    }
}

volatile uint32_t gSink = 0;

double TimeBare(std::vector<SDL_Event>& events) {
    Push(events);
    const auto start = Clock::now();
    SDL_Event e;
    uint32_t sum = 0;
    while (SDL_PollEvent(&e)) sum += e.type;
    const auto end = Clock::now();
    gSink = sum;
    return std::chrono::duration<double>(end - start).count();
}

double TimePump(std::vector<SDL_Event>& events, long& allocations) {
    Push(events);
    const long before = gAllocations.load();
    const auto start = Clock::now();
    tw::PumpSDLEvents(false);
    const auto end = Clock::now();
    allocations = gAllocations.load() - before;
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 2;
    }
    std::vector<SDL_Event> events = MakeEvents();
    long allocations = 0;
    // Warm-up: the keyboard string and SDL's queue reach their sizes.
    TimeBare(events);
    TimePump(events, allocations);
    std::vector<double> bare, pump;
    long worstAllocations = 0;
    for (int r = 0; r < rounds; ++r) {
        bare.push_back(TimeBare(events));
        pump.push_back(TimePump(events, allocations));
        worstAllocations = std::max(worstAllocations, allocations);
    }
    std::sort(bare.begin(), bare.end());
    std::sort(pump.begin(), pump.end());
    const double bareMedian = bare[bare.size() / 2], pumpMedian = pump[pump.size() / 2];
    const double ratio = pumpMedian / bareMedian;
    std::printf("%-28s %12s %12s\n", "10,000 events", "ns/event", "ms total");
    std::printf("%-28s %12.1f %12.3f\n", "bare SDL_PollEvent loop", bareMedian * 1e9 / kEvents, bareMedian * 1e3);
    std::printf("%-28s %12.1f %12.3f\n", "PumpSDLEvents(false)", pumpMedian * 1e9 / kEvents, pumpMedian * 1e3);
    std::printf("ratio %.3f (target at most 1.3), allocations in a pump: %ld (target 0)\n", ratio, worstAllocations);
    SDL_Quit();
    const bool ok = ratio <= 1.3 && worstAllocations == 0;
    if (!ok) std::printf("TARGET MISSED\n");
    return ok ? 0 : 1;
}
