/*
 * Carries the game from room to room. Built-ins and events only record a request in the single
 * pending-change record; the step callback steps the current room, then takes the request out and
 * performs it. Leaving, entering, ending and restarting are written against the function table in
 * gDriver, whose entries may be null, so each use tests the pointer first. FrameworkModuleInit
 * must run before the loop starts, since it installs that table and puts the start, step and end
 * callbacks in place.
 */
#include "framework/Framework.h"

#include <algorithm>
#include <vector>

#include "core/AsyncEvents.h"
#include "core/CoreHooks.h"
#include "core/GameExit.h"
#include "framework/FrameworkOptions.h"
#include "framework/RenderFramework.h"
#include "instances/Instance.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "wad/ComponentRegistry.h"
#include "core/CoreChunks.h"

namespace tw {

namespace {

constexpr uint16_t kRoomChangeGoto = 0;
constexpr uint16_t kRoomChangeEndGame = 1;
constexpr uint16_t kRoomChangeRestart = 2;

RoomDriver gDriver;
bool gEndingGame = false;
bool gRestarting = false;

void PerformEventAll(int32_t type, int32_t subtype) {
    if (gDriver.performEventAll) gDriver.performEventAll(type, subtype);
}

// An asynchronous event that arrives while no room is current is dropped, because there is no room
// whose instances could receive it.
void DeliverAsyncEvent(int32_t subtype) {
    if (gDriver.performAsyncEvent && CurrentRoomIndex() >= 0) gDriver.performAsyncEvent(subtype);
}

// Adapts ProcessAsyncEvents to the room hook signature. Being a named function, it has an address
// that FrameworkModuleInit can search for before adding it.
void ProcessRoomAsyncEvents(CRoomTW*) { ProcessAsyncEvents(); }

}  // namespace

// The table is copied, so the caller's object need not outlive the call. DeliverAsyncEvent looks
// in gDriver at each delivery and so follows a later replacement too.
void SetRoomDriver(const RoomDriver& driver) {
    gDriver = driver;
    SetAsyncDispatch(DeliverAsyncEvent);
}

const RoomDriver& GetRoomDriver() { return gDriver; }

int32_t ToRoomIndex(const twval& value) { return ToAssetIndex<CRoomTW>(value); }

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// RoomDriver. They look up the current room on each call, so one table serves every room.
RoomDriver RoomTableDriver() {
    RoomDriver driver;
    driver.roomExists = [](int32_t index) { return GetRoom(index) != nullptr; };
    driver.currentRoom = [] { return GetCurrentRoom() ? GetCurrentRoomIndex() : -1; };
    driver.setCurrentRoom = [](int32_t index) { SetCurrentRoom(GetRoom(index)); };
    driver.performEventAll = [](int32_t type, int32_t subtype) {
        CRoomTW::PerformEventAll(GetCurrentRoom(), type, subtype);
    };
    driver.prepareLeave = [] { return CRoomTW::PrepareLeave(GetCurrentRoom()); };
    driver.reset = [] { CRoomTW::Reset(GetCurrentRoom()); };
    driver.prepareEnter = [] { return CRoomTW::NeedsBuild(GetCurrentRoom()); };
    driver.build = [] { CRoomTW::Build(GetCurrentRoom()); };
    driver.step = [] { CRoomTW::Step(GetCurrentRoom()); };
    // Persistent instances first, then the room's, skipping destroyed ones.
    driver.performAsyncEvent = [](int32_t subtype) {
        CRoomTW::PerformEventAllLive(GetCurrentRoom(), kEventOther, subtype);
    };
    // Events may create and destroy instances: the lists are walked as they were.
    driver.cleanUpActive = [] {
        const std::vector<CInstance*> active = GetCurrentRoom()->active;
        for (CInstance* instance : active) {
            // The copied list can still name an instance that an earlier CleanUp event in this
            // walk deleted; the flag test passes over it.
            if (!(instance->flags & kInstanceDeleted) && !instance->GetPersistent())
                instance->PerformEvent(kEventCleanUp, 0);
        }
    };
    driver.destroyActive = [] {
        const std::vector<CInstance*> active = GetCurrentRoom()->active;
        for (CInstance* instance : active) {
            if (instance->IsActive()) instance->Destroy();
        }
    };
    return driver;
}

bool RoomExists(int32_t index) { return gDriver.roomExists && gDriver.roomExists(index); }

int32_t CurrentRoomIndex() { return gDriver.currentRoom ? gDriver.currentRoom() : -1; }

void RequestRoomGoto(int32_t roomIndex) { GetPendingRoomChange() = PendingRoomChange{kRoomChangeGoto, roomIndex, 0}; }

void RequestGameEnd(int32_t exitCode) { GetPendingRoomChange() = PendingRoomChange{kRoomChangeEndGame, -1, exitCode}; }

void RequestGameRestart() { GetPendingRoomChange() = PendingRoomChange{kRoomChangeRestart, -1, 0}; }

bool RoomChangePending() { return GetPendingRoomChange().Pending(); }

void RequestRoomGotoNext() {
    // Widened to 64 bits so that adding 1 cannot overflow. With three rooms in the order and
    // position 2, next is 3, which is not below 3, and nothing is requested.
    const int64_t next = static_cast<int64_t>(RoomOrderPosition()) + 1;
    if (CurrentRoomIndex() >= 0 && next >= 0 && next < static_cast<int64_t>(RoomOrder().size()))
        RequestRoomGoto(RoomOrder()[static_cast<size_t>(next)]);
}

void RequestRoomGotoPrevious() {
    if (CurrentRoomIndex() >= 0 && RoomOrderPosition() >= 1 &&
        static_cast<size_t>(RoomOrderPosition()) <= RoomOrder().size())
        RequestRoomGoto(RoomOrder()[static_cast<size_t>(RoomOrderPosition() - 1)]);
}

// The order matters: Room End and CleanUp need the old room to be current still, and CleanUp must
// see the instances before reset. A target equal to the current room takes the same path, which is
// how room_restart works.
void GotoRoom(int32_t index) {
    if (!RoomExists(index)) return;
    const bool first = CurrentRoomIndex() < 0;
    if (!first) {
        PerformEventAll(kEventOther, kOtherRoomEnd);
        if (gDriver.prepareLeave && gDriver.prepareLeave()) {
            if (gDriver.cleanUpActive) gDriver.cleanUpActive();
            if (gDriver.reset) gDriver.reset();
        }
    }
    StartRoom(index, first);
}

void StartRoom(int32_t index, bool first) {
    const std::vector<int32_t>& order = RoomOrder();
    // With the order 4, 7, 9, entering room 7 sets position 1. A room listed twice gets its first
    // position. A room outside the order leaves the position alone, so next and previous carry on
    // from the last ordered room.
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == index) {
            RoomOrderPosition() = static_cast<int32_t>(i);
            break;
        }
    }
    // Must come before prepareEnter and build, which act on whichever room is current.
    if (gDriver.setCurrentRoom) gDriver.setCurrentRoom(index);
    if (gDriver.prepareEnter && gDriver.prepareEnter() && gDriver.build) gDriver.build();
    if (first) PerformEventAll(kEventOther, kOtherGameStart);
    PerformEventAll(kEventOther, kOtherRoomStart);
}

void EndGame() {
    // The events below run game code; if that leads back here, the inner call returns at once and
    // Game End is not run twice.
    if (gEndingGame) return;
    gEndingGame = true;
    if (CurrentRoomIndex() >= 0) {
        PerformEventAll(kEventOther, kOtherRoomEnd);
        PerformEventAll(kEventOther, kOtherGameEnd);
        if (gDriver.destroyActive) gDriver.destroyActive();
        if (gDriver.prepareLeave && gDriver.prepareLeave() && gDriver.reset) gDriver.reset();
    }
    gEndingGame = false;
}

void PerformPendingRoomChange() {
    if (CurrentRoomIndex() >= 0 && gDriver.step) gDriver.step();
    if (!RoomChangePending()) return;
    // A reference to the shared record, so each case copies what it needs before Clear. Clearing
    // ahead of the events keeps a request they make: a room_goto from Room Start waits for the
    // next frame's callback.
    PendingRoomChange& pending = GetPendingRoomChange();
    switch (pending.kind) {
        case kRoomChangeEndGame: {
            const int32_t code = pending.exitCode;
            pending.Clear();
            EndGame();
            // The loop ends after this frame and the run step returns the code.
            SetGameExit(code);
            return;
        }
        case kRoomChangeRestart: {
            pending.Clear();
            EndGame();
            if (gRestarting) return;
            gRestarting = true;
            const int32_t firstRoom = GetProjectSettings().firstRoom;
            // StartRoom is called directly because EndGame has already left the old room; GotoRoom
            // would run Room End again and, with a room still current, would not run Game Start.
            if (RoomExists(firstRoom)) StartRoom(firstRoom, true);
            gRestarting = false;
            return;
        }
        case kRoomChangeGoto: {
            const int32_t target = pending.target;
            pending.Clear();
            GotoRoom(target);
            return;
        }
        default: return;
    }
}

void EndGameOnQuitRequest() {
    if (!QuitRequested() || GameExitRequested()) return;
    // The end replaces whatever change the frame left pending, as game_end's request does.
    GetPendingRoomChange().Clear();
    EndGame();
    SetGameExit(QuitExitCode());
}

void GotoFirstRoom() {
    // The project's room order, unless rooms made before the loop started have extended it.
    if (RoomOrder().empty()) RoomOrder() = GetProjectSettings().roomOrder;
    // No room is current at the start of the loop, so GotoRoom skips the leaving half and Game
    // Start runs before Room Start.
    GotoRoom(GetProjectSettings().firstRoom);
}

// The callback vectors and registries are the process's: an init that runs again, for a VM
// restarted in the same process, finds its entries in place.
void FrameworkModuleInit() {
    CreateAsyncEventQueue();
    SetRoomDriver(RoomTableDriver());
    // The room step delivers the frame's asynchronous events after its Begin Step events.
    std::vector<RoomHook>& asyncHooks = RoomAsyncEventHooks();
    if (std::find(asyncHooks.begin(), asyncHooks.end(), ProcessRoomAsyncEvents) == asyncHooks.end())
        asyncHooks.push_back(ProcessRoomAsyncEvents);
    auto addOnce = [](std::vector<CoreCallback>& callbacks, CoreCallback callback) {
        // Compares function addresses, so the same callback is added once however often the init
        // runs.
        if (std::find(callbacks.begin(), callbacks.end(), callback) == callbacks.end()) callbacks.push_back(callback);
    };
    addOnce(LoopStartCallbacks, GotoFirstRoom);
    addOnce(StepCallbacks, PerformPendingRoomChange);
    addOnce(LoopEndCallbacks, ClearInstanceIdTable);
}

void RegisterFrameworkModule() {
    static bool componentRegistered = false;
    if (!componentRegistered) {
        componentRegistered = true;
        RegisterComponentHandler("TW.Framework", ReadFrameworkOptions);
        RegisterComponentWriter("TW.Framework", WriteFrameworkOptions);
    }
    RegisterFramework(FrameworkInit, FrameworkLoop);
}

}  // namespace tw
