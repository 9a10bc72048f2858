// Randomised stress of the collector. A seeded driver builds object graphs (cycles, deep chains,
// wide fan-out, leaves, native objects with wrappers, weak references, objects with a "dispose"),
// mutates them between frames through the object API so that every store passes the write
// barrier, and after every frame compares what the collector destroyed with a reachability walk
// over a model of the graph that the driver keeps for itself.
//
// The driver never dereferences an object that the model does not know to be alive: destruction
// is observed only through the destructors of the tracked classes below.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StressScale.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "HeapTestPeer.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/Value.h"
#include "twvm/WeakRef.h"

using namespace tw;

namespace {

// ---- destruction log ----

// In thread mode the GC thread destroys script objects, so the log is locked.
std::mutex gFreedLock;
std::vector<uint32_t> gFreedLog;

void LogFree(uint32_t serial) {
    std::lock_guard<std::mutex> hold(gFreedLock);
    gFreedLog.push_back(serial);
}

std::vector<uint32_t> TakeFreedLog() {
    std::lock_guard<std::mutex> hold(gFreedLock);
    return std::exchange(gFreedLog, {});
}

uint32_t gNextSerial = 1;  // objects are only made on the main thread

class StressObject : public VXObjectBase {
public:
    StressObject() : serial(gNextSerial++) {}
    ~StressObject() override { LogFree(serial); }
    const uint32_t serial;
};

class StressWeakRef : public CWeakRef {
public:
    StressWeakRef() : serial(gNextSerial++) {}
    ~StressWeakRef() override { LogFree(serial); }
    const uint32_t serial;
};

constexpr int kHeld = 3;

// A native object holding a few script values; its wrapper is a tracked script object.
class StressNative : public OwnedData {
public:
    StressNative() : serial(gNextSerial++) {}
    ~StressNative() override { LogFree(serial); }

    void Hold(int i, twval v) {
        WriteBarrierValue(this, v);
        held[i] = v;
    }
    void TraceChildren() override {
        for (const twval& v : held) GCMarkValue(v);
    }
    VXObjectBase* CreateWrapper() override { return new StressObject; }

    const uint32_t serial;
    twval held[kHeld] = {kUndefined, kUndefined, kUndefined};
};

// ---- the model ----

enum class Kind : uint8_t { kObject, kWeakRef, kNative };
enum class Val : uint8_t { kUndefined, kNode, kText, kInt64, kDispose };

struct ModelValue {
    Val kind = Val::kUndefined;
    uint32_t node = 0;   // kNode: the serial
    int64_t number = 0;  // kText: the text's number; kInt64: the value
};

struct Node {
    Kind kind = Kind::kObject;
    TracedGCBase* object = nullptr;  // dereferenced only while the model says it is alive
    std::map<uint32_t, ModelValue> properties;
    uint32_t prototype = 0;  // serial, 0 for none
    uint32_t native = 0;     // a wrapper's native object
    uint32_t wrapper = 0;    // a native object's wrapper
    ModelValue held[kHeld];
    uint32_t target = 0;  // a weak reference's target
    uint32_t roots = 0;
    bool hasDispose = false;
    int disposeRuns = 0;
    bool freed = false;
};

std::string TextOf(int64_t number) { return "text-" + std::to_string(number); }

// kSpread and kSpreadThread give frame steps the least time, so that every collection is spread
// over many frames with the program running in between.
enum class Mode { kPolicy, kFullEveryFrame, kGcThread, kSpread, kSpreadThread };

class Driver;
Driver* gDriver = nullptr;  // the running driver, for the "dispose" function

twval RunDispose(twval self, twval, int32_t, twval*);

class Driver {
public:
    // With `helpers`, two helper threads share every marking, sweep and compaction, however small.
    Driver(uint64_t seed, Mode mode, bool helpers = false) : seed_(seed), mode_(mode), helpers_(helpers), rng_(seed) {
        char name[8];
        for (int i = 0; i < kNames; i++) {
            std::snprintf(name, sizeof name, "p%d", i);
            names_[i] = InternAtom(name);
        }
        for (int i = 0; i < kFanNames; i++) {
            std::snprintf(name, sizeof name, "f%d", i);
            fanNames_[i] = InternAtom(name);
        }
        next_ = InternAtom("next");
    }

    // Frames of random work, then the settle and tear-down checks. Stops at the first failure.
    void Run(int frames) {
        gDriver = this;
        Start();
        for (frame_ = 0; frame_ < frames && !failed_; frame_++) {
            reach_ = Reach();
            candidates_.clear();
            for (uint32_t i = 0; i < nodes_.size(); i++)
                if (reach_[i]) candidates_.push_back(base_ + i);
            GCFrameStep();
            if (GCHeapTestPeer(gGCHeap).inProgress()) stepsLeftInProgress++;
            // The thread frees what this collection swept; wait, so that the checks below see it.
            if (mode_ == Mode::kGcThread || mode_ == Mode::kSpreadThread) WaitForGcThread();
            if (!VerifyFrame()) break;
            if (!GCHeapTestPeer(gGCHeap).SlotGenerationsAgree()) {
                Fail("a slot's generation beside the table is not its object's");
                break;
            }
            Mutate();
        }
        if (!failed_) Settle();
        if (!failed_) TearDown();
        StopModes();
        gDriver = nullptr;
    }

    void OnDispose(twval self);

    // Coverage of the run, for the sanity checks of the tests.
    int oldestGenerationSeen = 0;
    int generationsCollected[kGenerationCount] = {};
    int stepsLeftInProgress = 0;  // frame steps that ended with the collection unfinished

private:
    static constexpr int kNames = 12;
    static constexpr int kFanNames = 40;
    static constexpr size_t kLiveTarget = 600;

    // ---- randomness ----
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

    // ---- model helpers ----
    Node& At(uint32_t serial) { return nodes_[serial - base_]; }
    bool Known(uint32_t serial) const { return serial >= base_ && serial - base_ < nodes_.size(); }
    bool IsScript(uint32_t serial) { return At(serial).kind != Kind::kNative; }
    VXObjectBase* Script(uint32_t serial) { return static_cast<VXObjectBase*>(At(serial).object); }
    StressNative* Native(uint32_t serial) { return static_cast<StressNative*>(At(serial).object); }

    twval Box(uint32_t serial) {
        Node& n = At(serial);
        return n.kind == Kind::kNative ? BoxLeaf(n.object) : BoxObject(static_cast<VXObjectBase*>(n.object));
    }

    uint32_t AddNode(Kind kind, TracedGCBase* object, uint32_t serial) {
        if (nodes_.empty()) base_ = serial;
        EXPECT_EQ(serial, base_ + nodes_.size());
        Node n;
        n.kind = kind;
        n.object = object;
        nodes_.push_back(std::move(n));
        candidates_.push_back(serial);
        return serial;
    }

    template <class Visit>
    void ForEachEdge(const Node& n, Visit visit) {
        for (const auto& [atom, v] : n.properties)
            if (v.kind == Val::kNode) visit(v.node);
        if (n.prototype) visit(n.prototype);
        if (n.native) visit(n.native);
        if (n.wrapper) visit(n.wrapper);
        for (const ModelValue& v : n.held)
            if (v.kind == Val::kNode) visit(v.node);
    }

    // What the collector must keep: everything reached from the permanent root and the rooted nodes.
    std::vector<char> Reach() {
        std::vector<uint32_t> start{permanent_};
        for (uint32_t i = 0; i < nodes_.size(); i++)
            if (nodes_[i].roots > 0) start.push_back(base_ + i);
        return Closure(start);
    }

    std::vector<char> Closure(const std::vector<uint32_t>& start) {
        std::vector<char> seen(nodes_.size(), 0);
        std::vector<uint32_t> work;
        for (uint32_t s : start) {
            if (seen[s - base_]) continue;
            seen[s - base_] = 1;
            work.push_back(s);
        }
        while (!work.empty()) {
            uint32_t s = work.back();
            work.pop_back();
            ForEachEdge(At(s), [&](uint32_t t) {
                if (seen[t - base_]) return;
                seen[t - base_] = 1;
                work.push_back(t);
            });
        }
        return seen;
    }

    bool Fail(const std::string& what) {
        if (!failed_) ADD_FAILURE() << "seed " << seed_ << ", frame " << frame_ << ": " << what;
        failed_ = true;
        return false;
    }

    std::string Describe(uint32_t serial) {
        static const char* const kKinds[] = {"object", "weak reference", "native object"};
        Node& n = At(serial);
        return std::string(kKinds[static_cast<int>(n.kind)]) + " #" + std::to_string(serial) +
               (n.hasDispose ? " (with dispose)" : "");
    }

    // Moves the destructor log into the model.
    void DrainFreed() {
        for (uint32_t serial : TakeFreedLog()) {
            if (!Known(serial)) continue;  // not made by this run
            Node& n = At(serial);
            if (n.freed) Fail(Describe(serial) + " destroyed twice");
            n.freed = true;
        }
    }

    void WaitForGcThread() {
        while (GCHeapTestPeer(gGCHeap).passesDone().load() < GCHeapTestPeer(gGCHeap).passesRequested().load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    // ---- set-up and modes ----

    void Start() {
        disposeFunction_ = NewNativeFunction(RunDispose, 0, false, "dispose");
        // Built-in prototypes, once they exist, belong to the process collector, not to this test's.
        disposeFunction_->SetPrototypeRaw(kUnset);
        GCAddRoot(disposeFunction_);

        // The permanent root gets some young objects before it becomes permanent, as the VM's
        // global object does.
        auto* root = new StressObject;
        permanent_ = AddNode(Kind::kObject, root, root->serial);
        for (int i = 0; i < 4; i++) Store(permanent_, names_[i], NodeValue(NewObject(false)));
        GCAddPermanentRoot(root);

        if (helpers_) {
            gGCHeap->SetWorkerHelpers(2);
            GCHeapTestPeer peer(gGCHeap);
            peer.forceParallelMark() = true;
            peer.parallelFromSlots() = 1;
            peer.parallelYoungFromLive() = 0;
        }
        if (mode_ == Mode::kFullEveryFrame) GCHeapTestPeer(gGCHeap).fullEveryFrame() = true;
        if (mode_ == Mode::kSpread || mode_ == Mode::kSpreadThread) GCHeapTestPeer(gGCHeap).frameStepBudget() = 0;
        if (mode_ == Mode::kGcThread || mode_ == Mode::kSpreadThread) {
            GCHeapTestPeer(gGCHeap).threadModeRequested() = true;
            gGCHeap->StartThread();
        }
        for (int i = 0; i < 300; i++) MutateOnce();
    }

    void StopModes() {
        if ((mode_ == Mode::kGcThread || mode_ == Mode::kSpreadThread) && GCHeapTestPeer(gGCHeap).thread()) {
            // One more collection with the request off waits for the thread and switches the mode off.
            GCHeapTestPeer(gGCHeap).threadModeRequested() = false;
            GCCollectFull();
            gGCHeap->StopThread();
            GCHeapTestPeer(gGCHeap).threadModeRequested() = false;
            GCHeapTestPeer(gGCHeap).threadModeActive() = false;
        }
        GCHeapTestPeer(gGCHeap).fullEveryFrame() = false;
        if (disposeFunction_) GCReleaseRoot(disposeFunction_);
        disposeFunction_ = nullptr;
    }

    // ---- values ----

    ModelValue NodeValue(uint32_t serial) { return ModelValue{Val::kNode, serial, 0}; }

    // A new value for a store, with the script value that stands for it.
    std::pair<ModelValue, twval> RandomValue() {
        uint32_t r = Below(100);
        if (r < 55) {
            uint32_t s = PickAny();
            return {NodeValue(s), Box(s)};
        }
        if (r < 73) {
            int64_t number = nextText_++;
            return {ModelValue{Val::kText, 0, number}, BoxStdString(TextOf(number))};
        }
        if (r < 85) {
            // Past the 32-bit range, so it can only be stored as a boxed leaf.
            int64_t number = (int64_t{1} << 40) + nextText_++;
            return {ModelValue{Val::kInt64, 0, number}, BoxInt64(number)};
        }
        return {ModelValue{}, kUndefined};
    }

    twval ValueFor(const ModelValue& v) {
        switch (v.kind) {
            case Val::kNode: return Box(v.node);
            case Val::kText: return BoxStdString(TextOf(v.number));
            case Val::kInt64: return BoxInt64(v.number);
            case Val::kDispose: return BoxObject(disposeFunction_);
            case Val::kUndefined: break;
        }
        return kUndefined;
    }

    void Store(uint32_t owner, uint32_t atom, const ModelValue& v) { Store(owner, atom, v, ValueFor(v)); }
    void Store(uint32_t owner, uint32_t atom, const ModelValue& v, twval real) {
        Script(owner)->SetPropertyByAtom(atom, real);
        At(owner).properties[atom] = v;
    }

    void DeleteProperty(uint32_t owner, uint32_t atom) {
        Script(owner)->DeleteOwnPropertyByAtom(atom);
        At(owner).properties.erase(atom);
    }

    // ---- picking among the objects known to be alive this frame ----

    uint32_t PickAny() { return candidates_[Below(static_cast<uint32_t>(candidates_.size()))]; }
    uint32_t PickScript() {
        for (int i = 0; i < 8; i++) {
            uint32_t s = PickAny();
            if (IsScript(s)) return s;
        }
        return permanent_;
    }
    uint32_t PickKind(Kind kind) {
        for (int i = 0; i < 16; i++) {
            uint32_t s = PickAny();
            if (At(s).kind == kind) return s;
        }
        return 0;
    }
    // A property of the object other than "dispose", or 0.
    uint32_t PickProperty(uint32_t owner) {
        std::vector<uint32_t> atoms;
        for (const auto& [atom, v] : At(owner).properties)
            if (v.kind != Val::kDispose) atoms.push_back(atom);
        return atoms.empty() ? 0 : atoms[Below(static_cast<uint32_t>(atoms.size()))];
    }

    // ---- making objects ----

    uint32_t NewObject(bool mayDispose) {
        auto* o = new StressObject;
        uint32_t s = AddNode(Kind::kObject, o, o->serial);
        if (mayDispose && Chance(20)) {
            Store(s, gAtomDispose, ModelValue{Val::kDispose, 0, 0});
            At(s).hasDispose = true;
        }
        return s;
    }

    // Makes a new object reachable somewhere, or leaves it as immediate garbage.
    void Attach(uint32_t s) {
        uint32_t r = Below(100);
        if (r < 45) {
            Store(PickScript(), names_[Below(kNames)], NodeValue(s));
        } else if (r < 60) {
            Store(permanent_, names_[Below(kNames)], NodeValue(s));
        } else if (r < 75) {
            if (uint32_t n = PickKind(Kind::kNative)) {
                int i = static_cast<int>(Below(kHeld));
                Native(n)->Hold(i, Box(s));
                At(n).held[i] = NodeValue(s);
            }
        } else if (r < 85) {
            AddRoot(s);
        }
    }

    void AddRoot(uint32_t s) {
        GCAddRoot(At(s).object);
        At(s).roots++;
        rooted_.push_back(s);
    }

    uint32_t MakeWrapper(uint32_t native) {
        auto* w = static_cast<StressObject*>(Native(native)->GetWrapper());
        uint32_t s = AddNode(Kind::kObject, w, w->serial);
        At(s).native = native;
        At(native).wrapper = s;
        return s;
    }

    void NewChain() {
        uint32_t length = 10 + Below(70);
        uint32_t head = NewObject(true), previous = head;
        for (uint32_t i = 0; i < length; i++) {
            uint32_t s = NewObject(Chance(10));
            Store(previous, next_, NodeValue(s));
            if (Chance(20)) {
                auto [v, real] = RandomValue();
                Store(s, names_[0], v, real);
            }
            previous = s;
        }
        if (Chance(30)) Store(previous, next_, NodeValue(head));  // a long cycle
        Attach(head);
    }

    void NewFan() {
        uint32_t hub = NewObject(true);
        uint32_t width = 18 + Below(kFanNames - 17);
        for (uint32_t i = 0; i < width; i++) {
            uint32_t r = Below(100);
            if (r < 40) {
                Store(hub, fanNames_[i], NodeValue(NewObject(true)));
            } else {
                auto [v, real] = RandomValue();
                Store(hub, fanNames_[i], v, real);
            }
        }
        Attach(hub);
    }

    void NewNative() {
        auto* d = new StressNative;
        uint32_t s = AddNode(Kind::kNative, d, d->serial);
        for (int i = 0; i < kHeld; i++) {
            if (!Chance(60)) continue;
            auto [v, real] = RandomValue();
            d->Hold(i, real);
            At(s).held[i] = v;
        }
        // Scripts reach it through its wrapper, or as a bare leaf value, or it is held natively.
        Attach(Chance(35) ? MakeWrapper(s) : s);
    }

    void NewWeakRef() {
        uint32_t target = PickScript();
        auto* w = new StressWeakRef;
        uint32_t s = AddNode(Kind::kWeakRef, w, w->serial);
        w->SetTarget(Script(target));
        Script(target)->AddWeakRef(w);
        At(s).target = target;
        Attach(s);
    }

    void Retarget() {
        uint32_t s = PickKind(Kind::kWeakRef);
        if (!s) return;
        uint32_t target = PickScript();
        auto* w = static_cast<CWeakRef*>(Script(s));
        if (w->target == Script(target)) return;
        w->SetTarget(Script(target));
        Script(target)->AddWeakRef(w);
        At(s).target = target;
    }

    // ---- mutation ----

    void Mutate() {
        uint32_t count = 5 + Below(35);
        for (uint32_t i = 0; i < count; i++) MutateOnce();
        // Keep the heap near its target size: cut some holders loose, and now and then everything,
        // as a game does when it changes rooms.
        if (candidates_.size() > kLiveTarget)
            for (size_t i = 0; i <= (candidates_.size() - kLiveTarget) / 50; i++) DropFromRoots();
        if (Chance(3) || candidates_.size() > 3 * kLiveTarget) CutEverything();
    }

    void CutEverything() {
        while (!rooted_.empty()) ReleaseRoot();
        while (uint32_t atom = PickProperty(permanent_)) DeleteProperty(permanent_, atom);
        Script(permanent_)->SetPrototypeRaw(kUnset);
        At(permanent_).prototype = 0;
    }

    void DropFromRoots() {
        if (!rooted_.empty() && Chance(50)) {
            ReleaseRoot();
        } else if (uint32_t atom = PickProperty(permanent_)) {
            DeleteProperty(permanent_, atom);
        }
    }

    void ReleaseRoot() {
        if (rooted_.empty()) return;
        uint32_t i = Below(static_cast<uint32_t>(rooted_.size()));
        uint32_t s = rooted_[i];
        rooted_[i] = rooted_.back();
        rooted_.pop_back();
        GCReleaseRoot(At(s).object);
        At(s).roots--;
    }

    void MutateOnce() {
        uint32_t r = Below(100);
        if (r < 12) {
            Attach(NewObject(true));
        } else if (r < 15) {
            NewChain();
        } else if (r < 18) {
            NewFan();
        } else if (r < 24) {
            NewNative();
        } else if (r < 28) {
            NewWeakRef();
        } else if (r < 30) {
            Retarget();
        } else if (r < 52) {
            uint32_t owner = PickScript();
            auto [v, real] = RandomValue();
            Store(owner, names_[Below(kNames)], v, real);
        } else if (r < 57) {
            // The same value, leaf or object, stored a second time somewhere else.
            uint32_t from = PickScript();
            if (uint32_t atom = PickProperty(from))
                Store(PickScript(), names_[Below(kNames)], At(from).properties[atom],
                      Script(from)->GetPropertyByAtom(atom));
        } else if (r < 63) {
            uint32_t owner = PickScript();
            if (uint32_t atom = PickProperty(owner)) DeleteProperty(owner, atom);
        } else if (r < 68) {
            uint32_t owner = PickScript();
            if (Chance(70)) {
                uint32_t p = PickScript();
                Script(owner)->SetPrototypeRaw(BoxObject(Script(p)));
                At(owner).prototype = p;
            } else {
                Script(owner)->SetPrototypeRaw(kUnset);
                At(owner).prototype = 0;
            }
        } else if (r < 78) {
            if (uint32_t n = PickKind(Kind::kNative)) {
                if (!At(n).wrapper && Chance(20)) {
                    // A wrapper made late, when the native object may already be old.
                    Store(PickScript(), names_[Below(kNames)], NodeValue(MakeWrapper(n)));
                } else {
                    int i = static_cast<int>(Below(kHeld));
                    auto [v, real] = RandomValue();
                    Native(n)->Hold(i, real);
                    At(n).held[i] = v;
                }
            }
        } else if (r < 86) {
            AddRoot(PickAny());
        } else if (r < 94) {
            ReleaseRoot();
        } else {
            DropFromRoots();
        }
    }

    // ---- checks ----

    bool Matches(twval real, const ModelValue& v) {
        switch (v.kind) {
            case Val::kUndefined: return real == kUndefined;
            case Val::kNode: return real == Box(v.node);
            case Val::kDispose: return real == BoxObject(disposeFunction_);
            case Val::kText: return ValueIsString(real) && TextOf(v.number) == ValueCString(real);
            case Val::kInt64: {
                auto* boxed = ValueAs<VXInt64>(real);
                return boxed && boxed->value == v.number;
            }
        }
        return false;
    }

    // Compares an object the model says is alive with the model; reads every leaf it holds.
    bool CheckNode(uint32_t s) {
        Node& n = At(s);
        if (n.disposeRuns != 0) return Fail(Describe(s) + " is reachable but was finalised");
        if (n.kind == Kind::kNative) {
            auto* d = Native(s);
            for (int i = 0; i < kHeld; i++)
                if (!Matches(d->held[i], n.held[i])) return Fail(Describe(s) + " lost held value " + std::to_string(i));
            if (d->wrapper != (n.wrapper ? Script(n.wrapper) : nullptr)) return Fail(Describe(s) + " lost its wrapper");
            return true;
        }
        VXObjectBase* o = Script(s);
        if (o->OwnAtoms().size() != n.properties.size()) return Fail(Describe(s) + " has the wrong property count");
        for (const auto& [atom, v] : n.properties)
            if (!Matches(o->GetPropertyByAtom(atom), v)) return Fail(Describe(s) + " lost a property value");
        if (o->prototype != (n.prototype ? Box(n.prototype) : kUnset)) return Fail(Describe(s) + " lost its prototype");
        if (o->nativeSlot != (n.native ? Box(n.native) : kUndefined))
            return Fail(Describe(s) + " lost its native slot");
        if (n.kind == Kind::kWeakRef) {
            auto* w = static_cast<CWeakRef*>(o);
            Node& t = At(n.target);
            if (t.freed) {
                if (w->IsAlive()) return Fail(Describe(s) + " still points at destroyed " + Describe(n.target));
            } else if (reach_[n.target - base_] && w->target != Script(n.target)) {
                return Fail(Describe(s) + " lost its reachable target " + Describe(n.target));
            } else if (w->IsAlive() && w->target != Script(n.target)) {
                return Fail(Describe(s) + " points at the wrong object");
            }
        }
        return true;
    }

    bool VerifyFrame() {
        DrainFreed();
        for (uint32_t i = 0; i < nodes_.size(); i++) {
            if (!reach_[i]) continue;
            if (nodes_[i].freed) return Fail("reachable " + Describe(base_ + i) + " was destroyed");
            if (base_ + i != permanent_)
                oldestGenerationSeen = std::max<int>(oldestGenerationSeen, nodes_[i].object->generation);
        }
        for (uint32_t i = 0; i < nodes_.size(); i++)
            if (reach_[i] && !CheckNode(base_ + i)) return false;
        generationsCollected[GCHeapTestPeer(gGCHeap).runningGeneration()]++;
        return !failed_;
    }

    // After the last mutation: full collections free everything unreachable, except what a
    // "dispose" that runs in the first of them can still reach.
    void Settle() {
        reach_ = Reach();
        DrainFreed();
        std::vector<uint32_t> finalising;
        for (uint32_t i = 0; i < nodes_.size(); i++) {
            const Node& n = nodes_[i];
            if (!reach_[i] && !n.freed && n.hasDispose && n.disposeRuns == 0) finalising.push_back(base_ + i);
        }
        std::vector<char> kept = Closure(finalising);

        GCCollectFull();
        DrainFreed();
        for (uint32_t i = 0; i < nodes_.size() && !failed_; i++) {
            const Node& n = nodes_[i];
            if (reach_[i] && n.freed) Fail("reachable " + Describe(base_ + i) + " was destroyed by a full collection");
            if (!reach_[i] && !kept[i] && !n.freed)
                Fail("unreachable " + Describe(base_ + i) + " survived a full collection");
            if (!reach_[i] && n.hasDispose && n.disposeRuns != 1)
                Fail("unreachable " + Describe(base_ + i) + " ran dispose " + std::to_string(n.disposeRuns) + " times");
        }

        GCCollectFull();
        DrainFreed();
        for (uint32_t i = 0; i < nodes_.size() && !failed_; i++)
            if (!reach_[i] && !nodes_[i].freed)
                Fail("unreachable " + Describe(base_ + i) + " survived two full collections");
        for (uint32_t i = 0; i < nodes_.size() && !failed_; i++)
            if (reach_[i]) CheckNode(base_ + i);
    }

    // Drops every root and the permanent root's properties: two full collections free it all.
    void TearDown() {
        CutEverything();
        reach_ = Reach();
        GCCollectFull();
        GCCollectFull();
        DrainFreed();
        for (uint32_t i = 0; i < nodes_.size() && !failed_; i++) {
            const Node& n = nodes_[i];
            if (base_ + i == permanent_) continue;
            if (!n.freed) Fail(Describe(base_ + i) + " survived the tear-down");
            if (n.hasDispose && n.disposeRuns != 1)
                Fail(Describe(base_ + i) + " ran dispose " + std::to_string(n.disposeRuns) + " times");
        }
        if (At(permanent_).freed) Fail("the permanent root was destroyed");
    }

    uint64_t seed_;
    Mode mode_;
    bool helpers_;
    std::mt19937_64 rng_;
    int frame_ = -1;
    bool failed_ = false;

    uint32_t base_ = 0;
    std::vector<Node> nodes_;
    std::vector<char> reach_;
    std::vector<uint32_t> candidates_;  // alive now: reachable at the last collection, or made since
    std::vector<uint32_t> rooted_;      // one entry per root hold
    uint32_t permanent_ = 0;
    CScriptRef* disposeFunction_ = nullptr;
    int64_t nextText_ = 0;

    uint32_t names_[kNames];
    uint32_t fanNames_[kFanNames];
    uint32_t next_;
};

void Driver::OnDispose(twval self) {
    auto* o = static_cast<StressObject*>(ValueToObjectOrNull(self));
    if (!o) {
        Fail("dispose called without an object");
        return;
    }
    DrainFreed();
    uint32_t s = o->serial;
    if (!Known(s) || At(s).object != o) {
        Fail("dispose called on an object the run did not make");
        return;
    }
    Node& n = At(s);
    if (n.freed) Fail("dispose ran on destroyed " + Describe(s));
    if (reach_[s - base_]) Fail("dispose ran on reachable " + Describe(s));
    if (n.disposeRuns++ != 0) Fail("dispose ran twice on " + Describe(s));
    // Everything it can reach is still there while it runs.
    std::vector<char> reached = Closure({s});
    for (uint32_t i = 0; i < reached.size(); i++)
        if (reached[i] && nodes_[i].freed)
            Fail(Describe(base_ + i) + " was destroyed before the dispose of " + Describe(s) + " ran");
}

twval RunDispose(twval self, twval, int32_t, twval*) {
    if (gDriver) gDriver->OnDispose(self);
    return kUndefined;
}

// Each run has a collector of its own, so its collections see only the run's objects and the
// objects other tests left behind are not touched.
class GcStress : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gGCHeap;
        gGCHeap = new GCHeap;
    }
    void TearDown() override {
        gGCHeap->FinalCollect();
        delete gGCHeap;
        gGCHeap = saved_;
    }

private:
    GCHeap* saved_ = nullptr;
};

constexpr int kFrames = 300 / test::kStressDivisor;

TEST_F(GcStress, PolicyChosenGenerations) {
    int oldest = 0;
    bool collectedOld = false;
    for (uint64_t seed : {11u, 23u, 37u, 41u}) {
        SCOPED_TRACE(seed);
        Driver driver(seed, Mode::kPolicy);
        driver.Run(kFrames);
        if (HasFailure()) return;
        oldest = std::max(oldest, driver.oldestGenerationSeen);
        collectedOld = collectedOld || driver.generationsCollected[2] + driver.generationsCollected[3] > 0;
    }
    // The runs are only worth something if the policy promoted objects, so that the barrier and
    // the remembered sets were in play.
    EXPECT_GE(oldest, 2);
    EXPECT_TRUE(collectedOld);
}

TEST_F(GcStress, CollectionsSpreadOverFrames) {
    int spread = 0;
    for (uint64_t seed : {11u, 23u, 37u, 41u, 59u}) {
        SCOPED_TRACE(seed);
        Driver driver(seed, seed % 2 ? Mode::kSpread : Mode::kSpreadThread);
        driver.Run(kFrames);
        if (HasFailure()) return;
        spread += driver.stepsLeftInProgress;
    }
    // Worth something only if collections really stopped part-way with the program running.
    EXPECT_GT(spread, kFrames);
}

// The same runs with helper threads in every marking, sweep and compaction: what they free and
// what they keep must be what the model says, step by step.
TEST_F(GcStress, HelpersShareEveryCollection) {
    int spread = 0;
    for (auto [seed, mode] : {std::pair{11u, Mode::kPolicy}, std::pair{23u, Mode::kSpread}, std::pair{37u, Mode::kPolicy},
                              std::pair{59u, Mode::kSpread}, std::pair{53u, Mode::kFullEveryFrame}}) {
        SCOPED_TRACE(seed);
        Driver driver(seed, mode, true);
        driver.Run(kFrames);
        if (HasFailure()) return;
        spread += driver.stepsLeftInProgress;
    }
    EXPECT_GT(spread, kFrames);
    EXPECT_GT(GCHeapTestPeer(gGCHeap).helperMarks(), 0);
}

TEST_F(GcStress, FullCollectionEveryFrame) {
    Driver driver(53, Mode::kFullEveryFrame);
    driver.Run(kFrames);
    EXPECT_EQ(driver.generationsCollected[4], kFrames);
}

TEST_F(GcStress, GcThreadFreesScriptObjects) {
    Driver driver(67, Mode::kGcThread);
    driver.Run(kFrames);
    EXPECT_EQ(GCHeapTestPeer(gGCHeap).thread(), nullptr);
    EXPECT_FALSE(GCHeapTestPeer(gGCHeap).threadModeActive());
    EXPECT_GT(GCHeapTestPeer(gGCHeap).passesDone().load(), 0);
}

// ---- cases the stress runs found, reduced ----

int gDisposeCount = 0;
twval CountDispose(twval, twval, int32_t, twval*) {
    gDisposeCount++;
    return kUndefined;
}

bool Destroyed(uint32_t serial) {
    static std::vector<uint32_t> log;
    std::vector<uint32_t> fresh = TakeFreedLog();
    log.insert(log.end(), fresh.begin(), fresh.end());
    return std::find(log.begin(), log.end(), serial) != log.end();
}

// A remembered-set entry outlives the reference that made it, so a young collection can trace an
// object that is already dead and finalised. That must not arm its "dispose" again.
TEST_F(GcStress, DisposeRunsOnceForADeadObjectThatAStaleRememberedEntryTraces) {
    gDisposeCount = 0;
    CScriptRef* dispose = NewNativeFunction(CountDispose, 0, false, "dispose");
    dispose->SetPrototypeRaw(kUnset);
    GCAddRoot(dispose);
    auto* owner = new StressObject;
    owner->SetPropertyByAtom(gAtomDispose, BoxObject(dispose));
    GCAddRoot(owner);
    const uint32_t ownerSerial = owner->serial;
    GCPolicyStep(3);
    GCPolicyStep(3);
    ASSERT_EQ(owner->generation, 2);
    // Old to young: the young object enters generation 0's set, the owner generation 1's.
    owner->SetPropertyByName("young", BoxObject(new StressObject));
    GCReleaseRoot(owner);

    GCPolicyStep(2);  // the owner is dead: "dispose" runs and it is kept through this collection
    EXPECT_EQ(gDisposeCount, 1);
    GCPolicyStep(1);  // generation 1's set still names the owner
    GCPolicyStep(2);
    GCPolicyStep(2);
    EXPECT_TRUE(Destroyed(ownerSerial));
    EXPECT_EQ(gDisposeCount, 1);
    GCReleaseRoot(dispose);
}

// Finalisation runs on the main thread; the GC thread only resets and frees. A weak reference
// handed to the thread must already be out of its live target's list, which the main thread goes
// on using meanwhile.
TEST_F(GcStress, WeakRefHandedToTheGcThreadHasLeftItsTargetsList) {
    GCHeapTestPeer(gGCHeap).threadModeRequested() = true;
    gGCHeap->StartThread();
    auto* target = new StressObject;
    GCAddRoot(target);
    GCPolicyStep(0);  // thread mode is on from here
    auto* weak = new StressWeakRef;
    weak->SetTarget(target);
    target->AddWeakRef(weak);
    GCPolicyStep(0);  // the weak reference is dead and goes to the thread
    EXPECT_EQ(target->weakRefCount, 0u);
    GCCollectFull();  // waits for the thread
    GCHeapTestPeer(gGCHeap).threadModeRequested() = false;
    GCCollectFull();
    gGCHeap->StopThread();
    GCHeapTestPeer(gGCHeap).threadModeActive() = false;
    EXPECT_EQ(target->weakRefCount, 0u);
    GCReleaseRoot(target);
}

}  // namespace
