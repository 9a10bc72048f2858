// Function objects: a script object that also carries what to run and how.
#pragma once

#include <cstdint>

#include "twvm/HandleScope.h"
#include "twvm/Object.h"

namespace tw {

struct FunctionRecord;
class CScriptRef;

// Value signature (every built-in), also the call entry and the construct hook:
// (this value, the called function object, argument count, arguments).
// A construct hook receives (the function, new target, count, arguments).
using NativeFunction = twval (*)(twval self, twval callee, int32_t argc, twval* argv);
// Record signature: the result record starts as unset.
using RecordNativeFunction = void (*)(ValueRecord* result, VXObjectBase* self, VXObjectBase* other, int32_t argc,
                                      ValueRecord* argv);
using InstanceTest = bool (*)(CScriptRef* function, twval value);

enum FunctionKind : int32_t {
    kFunctionNative = 0,
    kFunctionBytecode = 1,
    kFunctionRecordNative = 2,
};

enum FunctionFlags : uint32_t {
    kFunctionKel = 0x01,  // belongs to Kel code
    kFunctionNoPrototype = 0x04,
    kFunctionGenerator = 0x08,
    kFunctionAsync = 0x10,
};

// How the interpreter's call instructions may enter a function (CScriptRef::directCall).
enum DirectCall : uint8_t {
    kDirectCallUnknown = 0,  // not yet seen by a call instruction, or changed since
    kDirectCallScript = 1,   // a plain bytecode activation; `this` chosen as for script functions
    kDirectCallKel = 2,      // the same, `this` passed as it stands
    kDirectCallNone = 3,     // the general path (natives, bound, generators, native stand-ins)
};

class CScriptRef : public TaggedInherit<CScriptRef, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "Function";

    explicit CScriptRef(const ObjectOps* ops = &kFunctionObjectOps);
    void Trace() override;

    static CScriptRef* Clone(CScriptRef* source);

    int32_t kind = kFunctionNative;
    // Worked out by the call instructions from kind, code, callEntry, boundThis, flags and the
    // native slot, once; whatever changes one of those sets it back to kDirectCallUnknown.
    uint8_t directCall = kDirectCallUnknown;
    void* code = nullptr;  // the native function or the FunctionRecord
    const char* name = nullptr;
    uint32_t flags = 0;
    int32_t functionTag = 0;
    twval reservedValue = kUndefined;
    twval boundThis = kUndefined;
    InstanceTest instanceTest = nullptr;
    NativeFunction constructHook = nullptr;  // null: not a constructor
    NativeFunction callEntry = nullptr;
    uint32_t argumentCount = 0;
};

CScriptRef* ValueToFunction(const twval& v);
inline bool ValueIsFunction(const twval& v) { return ValueToFunction(v) != nullptr; }
// Raises a TypeError with the message when the value is not a function object.
CScriptRef* ExpectFunction(const twval& v, const char* message);

CScriptRef* NewNativeFunction(NativeFunction f, uint32_t argumentCount, bool constructor, const char* name);
CScriptRef* NewRecordNativeFunction(RecordNativeFunction f, uint32_t argumentCount, bool constructor, const char* name);
CScriptRef* NewFunctionShell();
CScriptRef* NewScriptFunction(const char* name, const char* displayName, uint32_t argumentCount, FunctionRecord* record,
                              uint32_t flags, int32_t functionTag);
void SetupScriptFunction(CScriptRef* f, const char* name, const char* displayName, uint32_t argumentCount,
                         uint32_t flags, int32_t functionTag);

// ---- calling script code from engine code ----
// The one way engine code (events, creation code, layer scripts, alarms, time sources, async and
// collision events, callbacks of built-ins) calls a script function. For the call it holds self,
// `other` (made the thread's other until the call ends, unless it is kUnset), the function and the
// arguments, so the collector may run inside: always when no script is running below (the frame
// loop, the room step, a room's start), and when the running native holds its values in handles
// (NativeCallScope) and no script frame has started since. Engine code that keeps other traced
// objects across the call must hold them in roots or handles; the instances of the room and the
// objects' event functions are roots already.
twval CallFromNative(twval self, twval function, int32_t argc = 0, twval* argv = nullptr, twval other = kUnset);
// Whether a call made through CallFromNative now would let the collector run.
bool CallFromNativeCollects();

// [[Call]] of ordinary functions, and the call entry of every script function. It never collects;
// engine code calls CallFromNative.
twval CallScriptFunction(twval self, twval function, int32_t argc, twval* argv);
// CallScriptFunction for a function already checked (`f` is `function`'s record); `gcSafe` as
// ExecuteBytecode takes it. The interpreter's call instructions use it directly.
twval CallFunctionRecord(CScriptRef* f, twval self, twval function, int32_t argc, twval* argv, bool gcSafe);
// Calls through the function's call entry; "Invalid call target" when it is not a function. The
// called code never collects: for the VM's own natives that hold raw pointers (engine code calls
// CallFromNative).
twval InvokeFunction(twval self, twval function, int32_t argc, twval* argv);
twval InvokeFunctionOnObject(VXObjectBase* self, VXObjectBase* function, int32_t argc, twval* argv);
// Runs a function as a program's top level does: no arguments, and `this` is the user global object
// for Kel functions, else the global object.
// With `collectInside`, a function run with no script below it (a program's top level) lets the
// collector run at its safe points: the caller must hold no object that only it references.
twval RunFunctionWithGlobalThis(twval function, bool collectInside = false);

// ---- collection inside script code that natives call ----
// A native called from code where collection may run (its caller's values are all roots) may let
// the collector run in the script code it calls, once it holds what it needs afterwards in handles.
// The permission goes to one native entry: the callee it was given for takes it on entry, and any
// other native, or any later call, finds none.
bool TakeCollectingCall(twval callee);
// Whether the innermost script activation may collect (instruction routines, which hold nothing
// outside its registers, pass this on to getters and setters they run).
bool RunningFrameCollects();

// Opened first thing in a native that calls script code: takes the permission and, when it is
// granted, holds the native's this, callee and arguments for as long as the native runs.
class NativeCallScope {
public:
    NativeCallScope(twval self, twval callee, int32_t argc, twval* argv);
    ~NativeCallScope();
    NativeCallScope(const NativeCallScope&) = delete;
    NativeCallScope& operator=(const NativeCallScope&) = delete;

    bool Collecting() const { return collecting_; }
    HandleScope& Handles() { return handles_; }

private:
    HandleScope handles_;
    bool collecting_;
    const struct InterpreterFrame* savedHolder_;
};

// InvokeFunction that lets the collector run inside the called code when `collecting` (a native
// callee receives the permission with its call).
twval InvokeFunctionCollecting(twval self, twval function, int32_t argc, twval* argv, bool collecting);
// The same for a function known by its record, as accessors hold them: native functions are
// called without looking the record up again.
twval InvokeFunctionRecord(CScriptRef* f, twval self, int32_t argc, twval* argv, bool collecting);
// Runs F's construct hook the same way.
twval ConstructCollecting(CScriptRef* f, twval function, twval newTarget, int32_t argc, twval* argv,
                          bool collecting);

// Constructors made from native code return a new empty object.
twval NewObjectConstructHook(twval function, twval newTarget, int32_t argc, twval* argv);
// [[Construct]] of script functions: a new object from the "prototype", the function called on it.
twval OrdinaryFunctionConstruct(twval function, twval newTarget, int32_t argc, twval* argv);
// A new ordinary object whose prototype is the constructor's "prototype" object, or the default.
VXObjectBase* OrdinaryCreateFromConstructor(twval constructor, VXObjectBase* defaultPrototype);
// instanceof: walks the value's prototype chain looking for the function's "prototype".
bool DefaultInstanceTest(CScriptRef* function, twval value);

}  // namespace tw
