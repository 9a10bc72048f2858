// The `BenchmarkSuite` class: its constructor, the suite methods on "[[BenchmarkSuite]]" and the
// timing methods of the state objects on "[[BenchmarkState]]".
#include <cstdio>
#include <string>

#include "kelcore/BenchmarkSuite.h"
#include "modules/ModuleInits.h"
#include "twvm/Calls.h"
#include "twvm/Heap.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Both prototypes stay null until BenchmarkSuiteModuleInit fills them. SuiteConstruct falls back
// on the first and Impl_add hands over the second, so neither may run before that.
VXObjectBase* gSuitePrototype = nullptr;
VXObjectBase* gStatePrototype = nullptr;

// A check of an argument that the wrapper passed as it stands, failing as its conversion would:
// the invalid-argument error naming it.
[[noreturn]] void BenchmarkArgumentError(const char* builtin, const char* argument, const char* message) {
    // Raising the type error and catching it at once yields the thrown script value, which
    // ArgumentInvalidError then takes along with the built-in's and the argument's names.
    try {
        RaiseScriptError(kTypeError, message);
    } catch (const ScriptException& e) {
        ArgumentInvalidError(builtin, argument, e.value);
    }
}

// A missing self object and an object of another native type end in the same argument error, so
// callers use the returned pointer without a null test.
template <class T>
T* BenchmarkNativeOfSelf(SelfArg self, const char* builtin) {
    T* native = self.object ? ValueAs<T>(BoxObject(self.object)) : nullptr;
    if (!native) BenchmarkArgumentError(builtin, "self", "type error");
    return native;
}

// The function check comes before the conversion, so a value that is no function raises an error
// naming "fun" and never reaches the list.
VXObjectBase* BenchmarkedFunction(twval fun, const char* builtin) {
    if (!ValueIsFunction(fun)) BenchmarkArgumentError(builtin, "fun", "expected function");
    return ValueToObjectOrNull(fun);
}

void Impl_add(SelfArg self, twval fun) {
    // Self is checked before the function: a call with both wrong reports self.
    BenchmarkList* list = BenchmarkNativeOfSelf<BenchmarkList>(self, "add");
    // The state prototype goes along with the function because the timing methods are defined on
    // it.
    list->Add(BenchmarkedFunction(fun, "add"), gStatePrototype);
}

void Impl_remove(SelfArg self, twval fun) {
    BenchmarkList* list = BenchmarkNativeOfSelf<BenchmarkList>(self, "remove");
    list->Remove(BenchmarkedFunction(fun, "remove"));
}

void Impl_run_all(SelfArg self) { BenchmarkNativeOfSelf<BenchmarkList>(self, "run_all")->RunAll(); }

void Impl_report_print(SelfArg self) {
    // The report is held in a local string so that its bytes and size stay valid through the
    // write. Writing by size also means that percent signs and zero bytes in it have no special
    // effect.
    const std::string report = BenchmarkNativeOfSelf<BenchmarkList>(self, "report_print")->Report();
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
}

void Impl_report_as_json(SelfArg self) {
    BenchmarkNativeOfSelf<BenchmarkList>(self, "report_as_json");
    std::fputs("Not yet implemented\n", stdout);
    std::fflush(stdout);
}

// The timing methods accept a state object only; a suite as self fails the native type check.
void Impl_timing_pause(SelfArg self) { BenchmarkNativeOfSelf<BenchmarkState>(self, "timing_pause")->Pause(); }
void Impl_timing_resume(SelfArg self) { BenchmarkNativeOfSelf<BenchmarkState>(self, "timing_resume")->Resume(); }

// Calling the class without new throws boxed text, not an error built by RaiseScriptError.
twval SuiteCall(twval, twval, int32_t, twval*) { ThrowScriptValue(BoxCString("cannot call class as a function")); }

// A derived class's new target gives its own prototype; BenchmarkSuite itself gives the suite's.
twval SuiteConstruct(twval, twval newTarget, int32_t, twval*) {
    VXObjectBase* proto =
        ValueIsObjectTag(newTarget) ? JS_GetPrototypeFromConstructor(newTarget, gSuitePrototype) : gSuitePrototype;
    return BoxObject(NewBenchmarkSuite(proto));
}

}  // namespace

void BenchmarkSuiteModuleInit() {
    // The prototypes must exist before the option structs below, which copy the pointers when they
    // are built.
    gSuitePrototype = FindOrMakeHiddenPrototype("[[Object]]", "[[BenchmarkSuite]]", kAttrRegistration);
    gStatePrototype = FindOrMakeHiddenPrototype("[[Object]]", "[[BenchmarkState]]", kAttrRegistration);
    // The native globals are registered as permanent roots so that the collector keeps the
    // prototypes alive for them.
    GCAddPermanentRoot(gSuitePrototype);
    GCAddPermanentRoot(gStatePrototype);
    const BuiltinOptions onSuite{.object = gSuitePrototype};
    DefineBuiltin<Impl_add, "add", "fun">(onSuite);
    DefineBuiltin<Impl_remove, "remove", "fun">(onSuite);
    // This is the only registration here that sets runsScripts, so it builds its own options
    // instead of sharing onSuite.
    DefineBuiltin<Impl_run_all, "run_all">({.object = gSuitePrototype, .runsScripts = true});
    DefineBuiltin<Impl_report_print, "report_print">(onSuite);
    DefineBuiltin<Impl_report_as_json, "report_as_json">(onSuite);
    const BuiltinOptions onState{.object = gStatePrototype};
    DefineBuiltin<Impl_timing_pause, "timing_pause">(onState);
    DefineBuiltin<Impl_timing_resume, "timing_resume">(onState);
    DefineConstructor("[[BenchmarkSuite]]", SuiteCall, SuiteConstruct, 0, "BenchmarkSuite", kAttrRegistration);
}

}  // namespace tw
