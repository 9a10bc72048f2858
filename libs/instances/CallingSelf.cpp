/*
 * Replaces a this value that names no particular caller (undefined, null, unset or a global scope
 * object) with the one found by walking the interpreter's frames outward from the top.
 */
#include "instances/CallingSelf.h"

#include "twvm/Interpreter.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

namespace tw {

namespace {

bool IsGlobalScope(const VXObjectBase* object) {
    return object == CurrentThread().globalObject || object == GetUserGlobalObject();
}

}  // namespace

twval CallingSelf(twval self) {
    VXObjectBase* object = ValueToObjectOrNull(self);
    if (!(object && IsGlobalScope(object)) && !ValueIsNullish(self) && self != kUnset) return self;
    for (const InterpreterFrame* f = CurrentInterpreter().top; f; f = f->parent) {
        if (!f->registers) continue;
        const twval caller = f->registers[0];
        VXObjectBase* callerObject = ValueToObjectOrNull(caller);
        if (callerObject && !IsGlobalScope(callerObject)) return caller;
    }
    return self;
}

SelfArg CallingSelf(SelfArg self) {
    // An empty SelfArg goes in as undefined, so it starts the frame walk too; if no caller turns
    // up, it is returned as it came.
    VXObjectBase* caller = ValueToObjectOrNull(CallingSelf(self.object ? BoxObject(self.object) : kUndefined));
    return caller ? SelfArg{caller} : self;
}

}  // namespace tw
