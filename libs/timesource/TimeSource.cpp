#include "timesource/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/Log.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

namespace tw {

namespace {

// The largest double below 2^63: periods are capped here before they become integers.
constexpr double kMaxPeriod = 9223372036854774784.0;
constexpr double kMinSecondsPeriod = 0.000001;

struct TimeSourceManager {
    // Each root sets the counter to its own index + 1, so the first source made gets index 3.
    uint32_t nextIndex = kTimeSourceCallLater + 1;
    // Serials of configurable sources: 64 bits never wrap, so a child list stays sorted by them.
    uint64_t nextSerial = 1;
    std::unordered_map<uint32_t, CTimeSource*> table;
    CTimeSource global{kTimeSourceStateless, kTimeSourceGlobal};
    CStatefulTimeSource game{kTimeSourceStateful, kTimeSourceGame, kTimeSourceActive};
    CTimeSource callLater{kTimeSourceStateless, kTimeSourceCallLater};

    TimeSourceManager() {
        table[kTimeSourceGlobal] = &global;
        table[kTimeSourceGame] = &game;
    }
};

TimeSourceManager& Manager() {
    static TimeSourceManager manager;
    return manager;
}

// Counts the erasures from child lists. A list only ever grows at its end otherwise, so a dispatch
// that has seen no erasure since it last placed itself in a list knows its place is still right.
uint64_t gChildErasures = 0;

void WarnUnknownIndex(uint32_t index) {
    log::Write(log::kError, "Index {} does not correspond to an existing time source\n", index);
}

CTimeSource* Lookup(uint32_t index) {
    CTimeSource* source = FindTimeSource(index);
    if (!source) WarnUnknownIndex(index);
    return source;
}

bool IsConfigurable(const CTimeSource* source) {
    return source->kind == kTimeSourceConfigurable || source->kind == kTimeSourceSelfDestructing;
}

bool IsStateful(const CTimeSource* source) {
    return source->kind == kTimeSourceStateful || source->kind == kTimeSourceConfigurable;
}

// Configurable sources of the table, or null with no warning for a known source of another kind.
CConfigurableTimeSource* LookupConfigurable(uint32_t index) {
    CTimeSource* source = Lookup(index);
    if (!source || !IsConfigurable(source)) return nullptr;
    return static_cast<CConfigurableTimeSource*>(source);
}

// The configurable source an operation acts on: null for an unknown index (reported by Lookup) and
// for a built-in root ("Cannot <action> a built-in time source").
CConfigurableTimeSource* ConfigurableToChange(uint32_t index, const char* action) {
    CTimeSource* source = Lookup(index);
    if (!source) return nullptr;
    if (!IsConfigurable(source)) {
        log::Write(log::kError, "Cannot {} a built-in time source\n", action);
        return nullptr;
    }
    return static_cast<CConfigurableTimeSource*>(source);
}

// Every child of a built-in or configurable source is configurable.
CConfigurableTimeSource* AsConfigurable(CTimeSource* source) { return static_cast<CConfigurableTimeSource*>(source); }

// Visits the source and its descendants depth first (the source, then each child's tree in
// order) until `visit` answers true; returns that source, or null. The sources still to visit
// wait on a list, so the depth of the tree costs no native stack.
template <class Visit>
CTimeSource* WalkTree(CTimeSource* source, Visit visit) {
    if (source->children.empty()) return visit(source) ? source : nullptr;
    std::vector<CTimeSource*> pending{source};
    while (!pending.empty()) {
        CTimeSource* s = pending.back();
        pending.pop_back();
        if (visit(s)) return s;
        for (size_t i = s->children.size(); i-- > 0;) pending.push_back(s->children[i]);
    }
    return nullptr;
}

void SetStateOfTree(CTimeSource* source, int32_t state) {
    WalkTree(source, [state](CTimeSource* s) {
        if (s->kind != kTimeSourceStateless) static_cast<CStatefulTimeSource*>(s)->state = state;
        return false;
    });
}

// Pause and resume: one state becomes another on the source and its tree; the rest stay.
void SwapStateOfTree(CTimeSource* source, int32_t from, int32_t to) {
    WalkTree(source, [from, to](CTimeSource* s) {
        auto* stateful = static_cast<CStatefulTimeSource*>(s);
        if (stateful->state == from) stateful->state = to;
        return false;
    });
}

void StopTree(CTimeSource* source) {
    WalkTree(source, [](CTimeSource* s) {
        CConfigurableTimeSource* c = AsConfigurable(s);
        if (c->state != kTimeSourceInitial && c->repetitionsRemaining != 0) {
            c->state = kTimeSourceStopped;
            c->elapsed = 0;
        }
        return false;
    });
}

void EraseTreeFromTable(CTimeSource* source) {
    WalkTree(source, [](CTimeSource* s) {
        if (s->index != kTimeSourceGlobal && s->index != kTimeSourceGame) Manager().table.erase(s->index);
        return false;
    });
}

// The source with the index in the tree, the source itself first, then its children in order.
CTimeSource* FindInTree(CTimeSource* source, uint32_t index) {
    return WalkTree(source, [index](CTimeSource* s) { return s->index == index; });
}

// Rooting of the values a source keeps: objects and leaves are collected, the rest are not.
TracedGCBase* CollectedPart(const twval& value) {
    if (!ValueIsObjectTag(value) && !ValueIsLeafTag(value)) return nullptr;
    return static_cast<TracedGCBase*>(ValuePointer(value));
}
void RootValue(const twval& value) {
    if (TracedGCBase* traced = CollectedPart(value)) GCAddRoot(traced);
}
void ReleaseValue(const twval& value) {
    if (TracedGCBase* traced = CollectedPart(value)) GCReleaseRoot(traced);
}

// Whether the rest of the period ends nearer to this frame (which advanced by `advance`) than to the next.
bool ExpiresNearThisFrame(int64_t period, int64_t elapsed, int64_t advance) {
    int64_t remaining = 0;
    int64_t after = 0;
    if (__builtin_sub_overflow(period, elapsed, &remaining)) return false;
    if (__builtin_sub_overflow(advance, remaining, &after)) return false;
    return remaining <= advance && remaining < after;
}

}  // namespace

// Sets the in-callback flag for the call; clears it, and lets go of a configuration the callback
// replaced, also when the callback raises a script error.
struct CConfigurableTimeSource::CallbackScope {
    explicit CallbackScope(CConfigurableTimeSource& source) : source(source) { source.inCallback = true; }
    ~CallbackScope() {
        source.inCallback = false;
        source.ReleaseRetired();
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    CConfigurableTimeSource& source;
};

// ---- CTimeSource ----

CTimeSource::~CTimeSource() { DeleteChildren(); }

void CTimeSource::DeleteChildren() {
    // Each source is emptied of its children before it is deleted, so no destructor recurses.
    std::vector<CTimeSource*> doomed;
    doomed.swap(children);
    while (!doomed.empty()) {
        CTimeSource* s = doomed.back();
        doomed.pop_back();
        doomed.insert(doomed.end(), s->children.begin(), s->children.end());
        s->children.clear();
        delete s;
    }
}

void CTimeSource::RemoveChild(CTimeSource* child) {
    if (child == this) {
        gChildErasures++;
        DeleteChildren();
        return;
    }
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    gChildErasures++;
    children.erase(it);
    delete child;
}

CTimeSource* CTimeSource::FindInCallback() {
    return WalkTree(this, [](CTimeSource* s) { return IsConfigurable(s) && AsConfigurable(s)->inCallback; });
}

void CTimeSource::MarkForDestroy(bool subtree) {
    auto mark = [](CTimeSource* s) {
        if (IsConfigurable(s)) AsConfigurable(s)->destroyPending = true;
        return false;
    };
    if (subtree)
        WalkTree(this, mark);
    else
        mark(this);
}

// Sources live apart on the heap: fetching a few ahead hides most of the misses of a long list.
constexpr size_t kPrefetchAhead = 4;

void CTimeSource::PassToChildren() {
    const int64_t time = pendingTime;
    const size_t count = children.size();
    for (size_t i = 0; i < count; i++) {
        if (i + kPrefetchAhead < count) __builtin_prefetch(children[i + kPrefetchAhead]);
        children[i]->Advance(time);
    }
    pendingTime = 0;
}

namespace {

// Where the dispatch of one parent's children stands. The walk covers the children the parent had
// when its walk began, in order, whatever the callbacks make and destroy on the way. A list
// changes only by growing at its end and by erasures, and keeps its children in creation order:
// after an erasure anywhere, the walk finds its place again by serial with a binary search. No
// list is copied.
struct DispatchLevel {
    CTimeSource* parent;
    size_t at;          // the position of the child being dispatched, then of the next one
    size_t endAt;       // the position of the first child made after the walk began
    uint64_t next;      // the serial after the last child taken
    uint64_t end;       // the first serial made after the walk began
    uint64_t erasures;  // gChildErasures when `at` and `endAt` were last known right
};

DispatchLevel StartLevel(CTimeSource* parent) {
    return {parent, 0, parent->children.size(), 0, Manager().nextSerial, gChildErasures};
}

// The position of the first child whose serial is at least `serial`.
size_t PositionOf(const std::vector<CTimeSource*>& list, uint64_t serial) {
    auto it = std::lower_bound(list.begin(), list.end(), serial,
                               [](const CTimeSource* s, uint64_t value) { return s->serial < value; });
    return static_cast<size_t>(it - list.begin());
}

// Places the level again after erasures: `at` at the first child of serial `serial` or later.
[[gnu::noinline]] void Relocate(DispatchLevel& level, uint64_t serial) {
    const std::vector<CTimeSource*>& list = level.parent->children;
    level.at = PositionOf(list, serial);
    level.endAt = PositionOf(list, level.end);
    level.erasures = gChildErasures;
}

// After a child's turn (its callback and its tree): a child marked for destruction is deleted
// with what is left of its tree. It is still in its parent's list: a source running its callback,
// or holding one that does in its tree, is only ever marked.
inline void FinishChild(DispatchLevel& level, CConfigurableTimeSource* child) {
    if (level.erasures != gChildErasures) Relocate(level, child->serial);
    if (!child->destroyPending) {
        level.at++;
        return;
    }
    std::vector<CTimeSource*>& list = level.parent->children;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(level.at));
    delete child;
    // This level's place is right again (one fewer child before its end); the levels above find
    // theirs when they resume.
    level.endAt--;
    level.erasures = ++gChildErasures;
}

}  // namespace

void CTimeSource::Dispatch() {
    if (children.empty()) return;
    // One level per parent whose children are being walked: the tree's depth costs no native stack.
    std::vector<DispatchLevel> levels{StartLevel(this)};
    DispatchLevel* level = &levels.back();
    for (;;) {
        if (level->erasures != gChildErasures) Relocate(*level, level->next);
        if (level->at == level->endAt) {
            CTimeSource* done = level->parent;
            levels.pop_back();
            if (levels.empty()) return;
            level = &levels.back();
            FinishChild(*level, AsConfigurable(done));
            continue;
        }
        const std::vector<CTimeSource*>& list = level->parent->children;
        // A prefetch never faults, and the list may change under the callbacks anyway.
        if (level->at + kPrefetchAhead < list.size()) __builtin_prefetch(list[level->at + kPrefetchAhead]);
        CConfigurableTimeSource* child = AsConfigurable(list[level->at]);
        level->next = child->serial + 1;
        if (!child->destroyPending) {
            if (child->state == kTimeSourceActive) {
                if (child->elapsed >= child->period) {
                    child->Fire();
                } else if (child->expiry == kTimeSourceExpireNearest && child->units == kTimeSourceSeconds &&
                           ExpiresNearThisFrame(child->period, child->elapsed, child->pendingTime)) {
                    // The expiry lies nearer to this frame than to the next one.
                    child->Fire();
                }
            }
            if (!child->children.empty()) {
                levels.push_back(StartLevel(child));
                level = &levels.back();
                continue;
            }
        }
        FinishChild(*level, child);
    }
}

// ---- CStatefulTimeSource ----

void CStatefulTimeSource::Start() { SetStateOfTree(this, kTimeSourceActive); }

// ---- CConfigurableTimeSource ----

CConfigurableTimeSource::CConfigurableTimeSource(CTimeSource* parent, int32_t kind)
    : CStatefulTimeSource(kind, Manager().nextIndex++, kTimeSourceInitial), parent(parent) {
    serial = Manager().nextSerial++;
}

CConfigurableTimeSource::~CConfigurableTimeSource() {
    DropRoots();
    ReleaseRetired();
}

void CConfigurableTimeSource::DropRoots() {
    if (callback) GCReleaseRoot(callback);
    callback = nullptr;
    for (const twval& v : arguments) ReleaseValue(v);
    arguments.clear();
}

void CConfigurableTimeSource::RemoveChild(CTimeSource* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    gChildErasures++;
    children.erase(it);
    delete child;
}

void CConfigurableTimeSource::Advance(int64_t time) {
    AdvanceOwn(time);
    if (!children.empty()) AdvanceDescendants(time);
}

// Apart from Advance, so that a source without children (most of them) pays for no walk.
void CConfigurableTimeSource::AdvanceDescendants(int64_t time) {
    WalkTree(this, [this, time](CTimeSource* s) {
        if (s != this) AsConfigurable(s)->AdvanceOwn(time);
        return false;
    });
}

void CConfigurableTimeSource::AdvanceOwn(int64_t time) {
    pendingTime = time;
    if (state == kTimeSourceActive) {
        if (units == kTimeSourceFrames) {
            elapsed += 1;
        } else if (time > 0 && elapsed > INT64_MAX - time) {
            elapsed = INT64_MAX;  // a period is at most 2^63 - 1024, so this is due
        } else {
            elapsed += time;
        }
    }
}

void CConfigurableTimeSource::Start() {
    if (repetitionsRemaining == 0) {
        state = kTimeSourceInitial;
        elapsed = 0;
        repetitionsRemaining = repetitions;
    }
    SetStateOfTree(this, kTimeSourceActive);
}

void CConfigurableTimeSource::Configure(double newPeriod, int32_t newUnits, VXObjectBase* newCallback,
                                        const std::vector<twval>& newArguments, int64_t newRepetitions,
                                        int32_t newExpiry) {
    if (newUnits != kTimeSourceSeconds && newUnits != kTimeSourceFrames)
        RaiseErrorF("Illegal time source unit type: %d", newUnits);
    // NaN passes no comparison: it counts as below the minimum and is clipped.
    if (newUnits == kTimeSourceSeconds) {
        if (!(newPeriod >= kMinSecondsPeriod))
            log::Write(log::kWarning, "Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    } else if (!(newPeriod >= 1.0)) {
        log::Write(log::kWarning, "Frame-based time source period was too low and will be clipped (min: 1).\n");
    } else if (std::trunc(newPeriod) != newPeriod) {
        log::Write(log::kWarning,
                   "Non-integral period for a frame-based time source will be converted to an integer.\n");
    }
    if (!newCallback) RaiseError("Time source callback must be a method or function");
    if (newRepetitions == 0 || newRepetitions < -1)
        RaiseErrorF("Illegal time source repetition value: %lld", static_cast<long long>(newRepetitions));
    if (newExpiry != kTimeSourceExpireNearest && newExpiry != kTimeSourceExpireAfter)
        RaiseErrorF("Illegal time source expiry type: %d", newExpiry);

    double ticks;
    if (newUnits == kTimeSourceFrames) {
        ticks = newPeriod >= 1.0 ? newPeriod : 1.0;
    } else {
        ticks = newPeriod > kMinSecondsPeriod ? newPeriod * 1'000'000.0 : 1.0;
    }
    ticks = std::min(ticks, kMaxPeriod);
    period = std::max<int64_t>(static_cast<int64_t>(ticks), 1);

    units = newUnits;
    repetitions = newRepetitions;
    expiry = newExpiry;
    GCAddRoot(newCallback);
    for (const twval& v : newArguments) RootValue(v);
    if (inCallback && !retired) {
        // The running call still uses the old function and values: they go when it returns.
        retiredCallback = callback;
        retiredArguments = std::move(arguments);
        retired = true;
    } else {
        if (callback) GCReleaseRoot(callback);
        for (const twval& v : arguments) ReleaseValue(v);
    }
    callback = newCallback;
    arguments = newArguments;

    SetStateOfTree(this, kTimeSourceInitial);
    elapsed = 0;
    repetitionsRemaining = repetitions;
    repetitionsCompleted = 0;
}

void CConfigurableTimeSource::Fire() {
    repetitionsCompleted += 1;
    if (repetitionsRemaining > 0) repetitionsRemaining -= 1;
    if (repetitionsRemaining != 0) {
        // An early expiry carries the rest as a negative count, an overshoot into the next period.
        // (The division is only paid for an overshoot of more than a period.)
        elapsed -= period;
        if (elapsed >= period) elapsed %= period;
    } else {
        elapsed = period;
        if (kind == kTimeSourceSelfDestructing) {
            destroyPending = true;
        } else {
            state = kTimeSourceStopped;
        }
    }
    // The callee may store into its arguments: it gets a copy. The values stay rooted by this
    // source until the call returns, even when the callback reconfigures it.
    constexpr size_t kInline = 8;
    const size_t count = arguments.size();
    twval inlineValues[kInline];
    std::vector<twval> heapValues;
    twval* values = inlineValues;
    if (count > kInline) {
        heapValues.resize(count);
        values = heapValues.data();
    }
    std::copy(arguments.begin(), arguments.end(), values);
    CallbackScope scope(*this);
    // The sources are no collector objects and what they hold is rooted, so a callback run with no
    // script below it (the frame's dispatch) may collect.
    CallFromNative(BoxObject(CurrentThread().globalObject), BoxObject(callback), static_cast<int32_t>(count), values);
}

void CConfigurableTimeSource::ReleaseRetired() {
    if (!retired) return;
    if (retiredCallback) GCReleaseRoot(retiredCallback);
    retiredCallback = nullptr;
    for (const twval& v : retiredArguments) ReleaseValue(v);
    retiredArguments.clear();
    retired = false;
}

void CSelfDestructingTimeSource::Fire() { CConfigurableTimeSource::Fire(); }

// ---- roots ----

CTimeSource& GlobalTimeSource() { return Manager().global; }
CTimeSource& GameTimeSource() { return Manager().game; }
CTimeSource& CallLaterRoot() { return Manager().callLater; }

CTimeSource* FindTimeSource(uint32_t index) {
    auto& table = Manager().table;
    auto it = table.find(index);
    return it == table.end() ? nullptr : it->second;
}

uint32_t NextTimeSourceIndex() { return Manager().nextIndex; }

void ResetTimeSources() {
    DestroyTimeSourceTree(kTimeSourceGlobal);
    DestroyTimeSourceTree(kTimeSourceGame);
    CallLaterRoot().RemoveChild(&CallLaterRoot());
    StartTimeSource(kTimeSourceGame);
    Manager().nextIndex = kTimeSourceCallLater + 1;
}

// ---- the index interface ----

int32_t CreateTimeSource(uint32_t parentIndex, double period, int32_t units, VXObjectBase* callback,
                         const std::vector<twval>& arguments, int64_t repetitions, int32_t expiry) {
    CTimeSource* parent = Lookup(parentIndex);
    if (!parent) return -1;
    auto* source = new CConfigurableTimeSource(parent, kTimeSourceConfigurable);
    try {
        source->Configure(period, units, callback, arguments, repetitions, expiry);
    } catch (...) {
        delete source;
        throw;
    }
    parent->children.push_back(source);
    Manager().table[source->index] = source;
    return static_cast<int32_t>(source->index);
}

void ReconfigureTimeSource(uint32_t index, double period, int32_t units, VXObjectBase* callback,
                           const std::vector<twval>& arguments, int64_t repetitions, int32_t expiry) {
    CConfigurableTimeSource* source = ConfigurableToChange(index, "reset");
    if (!source) return;
    source->Configure(period, units, callback, arguments, repetitions, expiry);
}

void DestroyTimeSource(uint32_t index) {
    CConfigurableTimeSource* source = ConfigurableToChange(index, "destroy");
    if (!source) return;
    if (!source->children.empty()) {
        log::Write(log::kError, "Cannot destroy the time source (index {}) until its children have been destroyed\n",
                   index);
        return;
    }
    Manager().table.erase(index);
    if (source->inCallback) {
        source->MarkForDestroy(false);
    } else {
        source->GetParent()->RemoveChild(source);
    }
}

void DestroyTimeSourceTree(uint32_t index) {
    CTimeSource* source = Lookup(index);
    if (!source) return;
    EraseTreeFromTable(source);
    if (source->FindInCallback()) {
        source->MarkForDestroy(true);
    } else {
        source->GetParent()->RemoveChild(source);
    }
}

namespace {
CTimeSource* LookupStateful(uint32_t index) {
    CTimeSource* source = Lookup(index);
    if (!source) return nullptr;
    if (!IsStateful(source)) {
        log::Write(log::kError, "Cannot change the state of a stateless built-in time source\n");
        return nullptr;
    }
    return source;
}
}  // namespace

void StartTimeSource(uint32_t index) {
    if (CTimeSource* source = LookupStateful(index)) source->Start();
}

void PauseTimeSource(uint32_t index) {
    if (CTimeSource* source = LookupStateful(index)) SwapStateOfTree(source, kTimeSourceActive, kTimeSourcePaused);
}

void ResumeTimeSource(uint32_t index) {
    if (CTimeSource* source = LookupStateful(index)) SwapStateOfTree(source, kTimeSourcePaused, kTimeSourceActive);
}

void StopTimeSource(uint32_t index) {
    CConfigurableTimeSource* source = ConfigurableToChange(index, "stop");
    if (!source) return;
    StopTree(source);
}

void ResetTimeSource(uint32_t index) {
    CConfigurableTimeSource* source = ConfigurableToChange(index, "reset");
    if (!source) return;
    SetStateOfTree(source, kTimeSourceInitial);
    source->elapsed = 0;
    source->repetitionsRemaining = source->repetitions;
    source->repetitionsCompleted = 0;
}

bool TimeSourceExists(uint32_t index) { return FindTimeSource(index) != nullptr; }

namespace {
// A field of a configurable source, or nothing for an unknown index or a built-in root.
template <class Field>
auto QueryConfigurable(uint32_t index, Field field) -> std::optional<decltype(field(nullptr))> {
    CConfigurableTimeSource* source = LookupConfigurable(index);
    if (!source) return std::nullopt;
    return field(source);
}

// A count of ticks in the source's units: frames, or seconds for microseconds.
double InUnits(const CConfigurableTimeSource* source, double ticks) {
    return source->units == kTimeSourceFrames ? ticks : ticks / 1'000'000.0;
}
}  // namespace

std::optional<double> GetTimeSourcePeriod(uint32_t index) {
    return QueryConfigurable(index,
                             [](CConfigurableTimeSource* s) { return InUnits(s, static_cast<double>(s->period)); });
}

std::optional<int64_t> GetTimeSourceRepsCompleted(uint32_t index) {
    return QueryConfigurable(index, [](CConfigurableTimeSource* s) { return s->repetitionsCompleted; });
}

std::optional<int64_t> GetTimeSourceRepsRemaining(uint32_t index) {
    return QueryConfigurable(index, [](CConfigurableTimeSource* s) { return s->repetitionsRemaining; });
}

std::optional<int32_t> GetTimeSourceUnits(uint32_t index) {
    return QueryConfigurable(index, [](CConfigurableTimeSource* s) { return s->units; });
}

std::optional<double> GetTimeSourceTimeRemaining(uint32_t index) {
    return QueryConfigurable(index, [](CConfigurableTimeSource* s) {
        // elapsed may be negative after an early expiry: the difference is taken in doubles.
        return InUnits(s, std::max(static_cast<double>(s->period) - static_cast<double>(s->elapsed), 0.0));
    });
}

std::optional<uint32_t> GetTimeSourceParent(uint32_t index) {
    return QueryConfigurable(index, [](CConfigurableTimeSource* s) { return s->GetParent()->index; });
}

std::optional<int32_t> GetTimeSourceState(uint32_t index) {
    CTimeSource* source = Lookup(index);
    if (!source || !IsStateful(source)) return std::nullopt;
    return static_cast<CStatefulTimeSource*>(source)->state;
}

const std::vector<CTimeSource*>* GetTimeSourceChildren(uint32_t index) {
    CTimeSource* source = Lookup(index);
    return source ? &source->children : nullptr;
}

int32_t CallLater(double period, int32_t units, VXObjectBase* callback, bool repeat) {
    CTimeSource& root = CallLaterRoot();
    auto* source = new CSelfDestructingTimeSource(&root);
    try {
        source->Configure(period, units, callback, {}, repeat ? -1 : 1, kTimeSourceExpireAfter);
    } catch (...) {
        delete source;
        throw;
    }
    source->state = kTimeSourceActive;
    root.children.push_back(source);
    return static_cast<int32_t>(source->index);
}

void CallCancel(uint32_t index) {
    CTimeSource* source = FindInTree(&CallLaterRoot(), index);
    if (!source) {
        WarnUnknownIndex(index);
        return;
    }
    if (!IsConfigurable(source)) {
        log::Write(log::kError, "Cannot destroy a built-in time source\n");
        return;
    }
    if (AsConfigurable(source)->inCallback) {
        source->MarkForDestroy(false);
    } else {
        source->GetParent()->RemoveChild(source);
    }
}

}  // namespace tw
