// Installs the error types for one test suite when the VM start did not, and takes them away
// again afterwards: the other suites expect the errors raised before they exist (plain strings).
#pragma once

#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Error.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw::test_support {

class ErrorTypesForSuite {
public:
    void Install() {
        installedHere_ = !gIntrinsics.errorConstructors[kError];
        if (installedHere_) ErrorInit();
    }
    void Remove() {
        if (!installedHere_) return;
        static constexpr const char* kNames[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                                 "SyntaxError", "TypeError", "URIError"};
        for (int kind = 0; kind < 7; kind++) {
            gIntrinsics.errorConstructors[kind] = nullptr;
            gIntrinsics.errorPrototypes[kind] = nullptr;
            CurrentThread().globalObject->DeleteOwnPropertyByAtom(InternAtom(kNames[kind]));
        }
        installedHere_ = false;
    }

private:
    bool installedHere_ = false;
};

}  // namespace tw::test_support
