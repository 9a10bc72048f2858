// Time sources: the runtime's timers. Sources form trees under three built-in roots (the global
// root, the pausable game root and the hidden root of call_later); each configurable source counts
// seconds or frames and, when its period has passed, calls a script function with stored arguments,
// once, a number of times or for ever. The core frame advances the roots and dispatches the trees;
// the built-ins reach the sources by index through the functions at the end of this header.
// Trees may be a million sources deep: every walk over a tree, destruction included, keeps its own
// list of what is left to visit instead of recursing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// Source kinds.
constexpr int32_t kTimeSourceStateless = 0;
constexpr int32_t kTimeSourceStateful = 1;
constexpr int32_t kTimeSourceConfigurable = 2;
constexpr int32_t kTimeSourceSelfDestructing = 3;

// States.
constexpr int32_t kTimeSourceInitial = 0;
constexpr int32_t kTimeSourceActive = 1;
constexpr int32_t kTimeSourcePaused = 2;
constexpr int32_t kTimeSourceStopped = 3;

// Units and expiry types.
constexpr int32_t kTimeSourceSeconds = 0;
constexpr int32_t kTimeSourceFrames = 1;
constexpr int32_t kTimeSourceExpireNearest = 0;
constexpr int32_t kTimeSourceExpireAfter = 1;

// The fixed indices of the roots.
constexpr uint32_t kTimeSourceGlobal = 0;
constexpr uint32_t kTimeSourceGame = 1;
constexpr uint32_t kTimeSourceCallLater = 2;

class CTimeSource {
public:
    CTimeSource(int32_t kind, uint32_t index) : kind(kind), index(index) {}
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // Deletes the child and erases it; a root given itself deletes all its children.
    virtual void RemoveChild(CTimeSource* child);
    // The parent of a configurable source; a root answers itself.
    virtual CTimeSource* GetParent() { return this; }
    // A root adds the time to its pending time; a configurable source counts it and passes it on.
    virtual void Advance(int64_t time) { pendingTime += time; }
    // The source of this tree (itself first, then its children's trees in order) that is running
    // its callback, or null.
    CTimeSource* FindInCallback();
    // Marks a configurable source for destruction, and with `subtree` every descendant.
    void MarkForDestroy(bool subtree);
    virtual void Start() {}
    virtual void Fire() {}
    virtual bool DestroyPending() const { return false; }

    // A root hands the time added this frame to each child and starts the next frame at 0.
    void PassToChildren();
    // Fires the due sources of the tree, depth first, and deletes those marked for destruction.
    void Dispatch();
    int64_t PendingTime() const { return pendingTime; }

    int64_t pendingTime = 0;
    std::vector<CTimeSource*> children;  // owned, in creation order, so in increasing serial
    uint64_t serial = 0;                 // creation order of configurable sources; 0 for the roots
    int32_t kind;
    uint32_t index;

protected:
    // Deletes the children's trees and empties the list.
    void DeleteChildren();
};

class CStatefulTimeSource : public CTimeSource {
public:
    CStatefulTimeSource(int32_t kind, uint32_t index, int32_t state) : CTimeSource(kind, index), state(state) {}
    void Start() override;

    int32_t state;
};

class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    CConfigurableTimeSource(CTimeSource* parent, int32_t kind);
    ~CConfigurableTimeSource() override;

    void RemoveChild(CTimeSource* child) override;
    CTimeSource* GetParent() override { return parent; }
    void Advance(int64_t time) override;
    void Start() override;
    void Fire() override;
    bool DestroyPending() const override { return destroyPending; }

    // Checks the configuration (script errors for bad units, callback, repetitions or expiry;
    // warnings for a clipped or non-integral period) and then stores it and resets the counts of
    // the source and the states of its tree. `callback` and `arguments` are rooted here.
    void Configure(double period, int32_t units, VXObjectBase* callback, const std::vector<twval>& arguments,
                   int64_t repetitions, int32_t expiry);
    void DropRoots();
    // Lets go of the function and values that a reconfiguration replaced during the callback.
    void ReleaseRetired();

    // What every frame reads comes first, so that a source costs the dispatch few cache lines.
    int32_t units = kTimeSourceSeconds;
    int32_t expiry = kTimeSourceExpireAfter;
    bool destroyPending = false;
    bool inCallback = false;
    int64_t elapsed = 0;  // microseconds or frames of the current period; negative after an early expiry
    int64_t period = 1;   // microseconds or frames, at least 1
    int64_t repetitionsRemaining = 1;
    int64_t repetitionsCompleted = 0;
    int64_t repetitions = 1;  // -1 for ever
    VXObjectBase* callback = nullptr;
    std::vector<twval> arguments;
    CTimeSource* parent;

private:
    struct CallbackScope;

    // Counts the time of this frame for this source alone, and for its descendants.
    void AdvanceOwn(int64_t time);
    [[gnu::noinline]] void AdvanceDescendants(int64_t time);

    // What a reconfiguration inside the callback replaced, kept rooted until the call returns.
    bool retired = false;
    VXObjectBase* retiredCallback = nullptr;
    std::vector<twval> retiredArguments;
};

class CSelfDestructingTimeSource final : public CConfigurableTimeSource {
public:
    explicit CSelfDestructingTimeSource(CTimeSource* parent)
        : CConfigurableTimeSource(parent, kTimeSourceSelfDestructing) {}
    void Fire() override;
};

// The built-in roots, made on first use in index order.
CTimeSource& GlobalTimeSource();
CTimeSource& GameTimeSource();
CTimeSource& CallLaterRoot();

// ---- the index interface of the built-ins ----
// An index that names no source logs "Index {} does not correspond to an existing time source\n"
// (level 2) and the call gives its failure value (-1, null or nothing). The other refusals are
// level-2 warnings as well; only configuration errors are script errors.

int32_t CreateTimeSource(uint32_t parent, double period, int32_t units, VXObjectBase* callback,
                         const std::vector<twval>& arguments, int64_t repetitions, int32_t expiry);
void ReconfigureTimeSource(uint32_t index, double period, int32_t units, VXObjectBase* callback,
                           const std::vector<twval>& arguments, int64_t repetitions, int32_t expiry);
void DestroyTimeSource(uint32_t index);
void DestroyTimeSourceTree(uint32_t index);
void StartTimeSource(uint32_t index);
void PauseTimeSource(uint32_t index);
void ResumeTimeSource(uint32_t index);
void StopTimeSource(uint32_t index);
void ResetTimeSource(uint32_t index);
bool TimeSourceExists(uint32_t index);

// The queries answer nothing for a source without such a value: only configurable sources have a
// period, repetition counts, units, time remaining and a parent; only the game root and
// configurable sources have a state. Periods and times are in the source's units (frames or
// seconds); repetitions remaining is -1 for a source that repeats for ever.
std::optional<double> GetTimeSourcePeriod(uint32_t index);
std::optional<int64_t> GetTimeSourceRepsCompleted(uint32_t index);
std::optional<int64_t> GetTimeSourceRepsRemaining(uint32_t index);
std::optional<int32_t> GetTimeSourceUnits(uint32_t index);
std::optional<double> GetTimeSourceTimeRemaining(uint32_t index);
std::optional<uint32_t> GetTimeSourceParent(uint32_t index);
std::optional<int32_t> GetTimeSourceState(uint32_t index);
// Null for an unknown index.
const std::vector<CTimeSource*>* GetTimeSourceChildren(uint32_t index);

int32_t CallLater(double period, int32_t units, VXObjectBase* callback, bool repeat);
void CallCancel(uint32_t index);

// The source that the table holds under the index, or null (the roots 0 and 1 included; the
// call_later root and its sources are not in the table).
CTimeSource* FindTimeSource(uint32_t index);
// The index the next source will get.
uint32_t NextTimeSourceIndex();
// Back to the state at start: the roots without sources, the game root active and the next index
// 3, for a run that starts over in the same process.
void ResetTimeSources();

}  // namespace tw
