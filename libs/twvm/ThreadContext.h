// The VM state of the calling thread. Script work stays on the thread that ran InitThreadContext.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "twvm/Errors.h"
#include "twvm/HandleScope.h"
#include "twvm/Interpreter.h"
#include "twvm/Value.h"

namespace tw {

class AtomTable;
class VXObjectBase;
struct ObjectOps;

// A running script function, as the interpreter records it; script stack traces are built from these.
struct ScriptFrameInfo {
    const char* function;
    const char* source;
    int32_t line;
};

// One running `with` statement: the objects it visits (handed out last first) and the "other"
// value to restore when it ends.
struct WithIteration {
    std::vector<VXObjectBase*> objects;
    twval savedOther = kUndefined;
    twval savedSelf = kUnset;  // the thread's current self when the iteration began
};

// Saved contexts a script may hold open at once; SaveContext refuses past it, so the count never
// wraps.
constexpr int32_t kMaxNativeDepth = 1 << 24;

// ThreadContext::nativeHolder while a native runs that may hold values the collector cannot see.
inline const InterpreterFrame* NativeHoldsRaw() { return reinterpret_cast<const InterpreterFrame*>(uintptr_t{1}); }

// Sets the thread's native holder for a scope and puts the previous one back, also on an error.
class NativeHolderScope;

struct ThreadContext {
    ThreadContext();
    ~ThreadContext();

    twval other = kUnset;        // what the `other` keyword names; native frames save and restore it
    twval globalValue = kUnset;  // what the `global` keyword names
    // The instance the running code acts as (see CallerSelf), unset outside instance code.
    twval currentSelf = kUnset;
    VXObjectBase* globalObject = nullptr;
    VXObjectBase* secondRoot = nullptr;
    twval unhandledExceptionHandler{0};
    std::vector<WithIteration> withStack;
    VXObjectBase* currentFunction = nullptr;
    std::unique_ptr<AtomTable> atoms;
    int32_t nativeDepth = 0;  // below kMaxNativeDepth
    // The script frames at the last throw from script code, innermost last. They become text only
    // when something reports them: a throw caught by a script pays for no formatting.
    std::vector<ScriptFrameInfo> stackFrames;
    InterpreterState interpreter;
    // What natives hold while they call script code; every collection scans it.
    HandleStack handles;
    // The native about to run (its callee value) when its caller lets the collector run inside
    // it; the native takes it on entry (TakeCollectingCall), so it never outlives that entry.
    twval collectingCallee = kUnset;
    // Who holds what the innermost native needs (see CallFromNative): the script frame whose
    // running native took the permission to collect (NativeCallScope), null for the engine's own
    // code with no script below, NativeHoldsRaw() while a native runs that holds raw pointers.
    const InterpreterFrame* nativeHolder = nullptr;
    struct DebuggerThreadState* debuggerState = nullptr;  // set while a script debugger is attached
    ErrorFactory errorFactory = nullptr;
    double epsilon = 0.00001;  // tolerance of number comparisons
    double pi = 3.14159265358979323846;

    // The ECMAScript agent record.
    uint8_t agentLittleEndian = 1;
    uint8_t agentCanBlock = 0;
    int32_t agentSignifier = -1;
    uint8_t agentLockFree1 = 0;
    uint8_t agentLockFree2 = 0;
    uint8_t agentLockFree8 = 0;
};

// Every native call and script frame asks for the context, so the lookup is one thread-local read;
// the context itself is made on a thread's first request. constinit tells every user the pointer
// needs no dynamic initialisation, so reads skip the thread-local wrapper call.
extern constinit thread_local ThreadContext* tCurrentThread;
ThreadContext& MakeThreadContext();
inline ThreadContext& CurrentThread() {
    ThreadContext* t = tCurrentThread;
    return __builtin_expect(t != nullptr, 1) ? *t : MakeThreadContext();
}

// Makes the atom table and stores the roots and the error factory; "other" and the global
// keyword both name the global object afterwards.
void InitThreadContext(VXObjectBase* globalObject, VXObjectBase* secondRoot, ErrorFactory factory);

// Seeds the process-wide script random generator; returns the seed as a number.
double SeedRandom(uint32_t seed);

// The object operations of instances, which the engine names at start-up (the VM has no instances
// of its own); null until then. A script function called with an instance as its this runs as that
// instance: the interpreter makes it the thread's current self until the function returns.
extern constinit const ObjectOps* gInstanceOps;

class NativeHolderScope {
public:
    explicit NativeHolderScope(const InterpreterFrame* holder) : saved_(CurrentThread().nativeHolder) {
        CurrentThread().nativeHolder = holder;
    }
    ~NativeHolderScope() { CurrentThread().nativeHolder = saved_; }
    NativeHolderScope(const NativeHolderScope&) = delete;
    NativeHolderScope& operator=(const NativeHolderScope&) = delete;

private:
    const InterpreterFrame* saved_;
};

// Makes `self` the thread's current self until the scope ends (also by an exception), then puts
// the previous one back: code run for one instance inside another's (an event that creates an
// instance runs the new one's Create event) leaves the outer one's self in place.
class CurrentSelfScope {
public:
    explicit CurrentSelfScope(twval self) : saved_(CurrentThread().currentSelf) { CurrentThread().currentSelf = self; }
    ~CurrentSelfScope() { CurrentThread().currentSelf = saved_; }
    CurrentSelfScope(const CurrentSelfScope&) = delete;
    CurrentSelfScope& operator=(const CurrentSelfScope&) = delete;

private:
    twval saved_;
};

// The self a built-in acts on, given the this value it was called with. Scripts call built-ins as
// plain functions, whose this is the global scope (or nothing); such a call acts on the current
// self: the instance whose event runs, or whose method (or function called with `.call(inst)`)
// runs inside it, however deep the call sits (a struct's methods, helpers, arrow functions and
// callbacks take the self of the code that called them). A this that is anything else was given by
// the script (`builtin.call(inst)`) and is kept, as is every this when no instance code runs.
twval CallerSelf(twval thisValue);

// Every built-in wrapper opens a frame around the conversion of its arguments.
struct NativeFrame {
    twval other;
    int32_t depth;
};
void EnterNativeFrame(NativeFrame& frame);
void LeaveNativeFrame(const NativeFrame& frame);

class NativeFrameScope {
public:
    NativeFrameScope() { EnterNativeFrame(frame_); }
    ~NativeFrameScope() { LeaveNativeFrame(frame_); }
    NativeFrameScope(const NativeFrameScope&) = delete;
    NativeFrameScope& operator=(const NativeFrameScope&) = delete;

private:
    NativeFrame frame_;
};

}  // namespace tw
