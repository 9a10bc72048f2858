// Calling the script globals that the registered modules define, the way a script would, and
// reading what they print and raise. The helpers the built-in tests share.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw::test {

// The modules' test environment runs without collections; korvel collects. Turns them on for a scope.
class CollectionsOn {
public:
    CollectionsOn() { GCSetMode(0); }
    ~CollectionsOn() { GCSetMode(2); }
    CollectionsOn(const CollectionsOn&) = delete;
    CollectionsOn& operator=(const CollectionsOn&) = delete;
};

inline twval Str(const char* s) { return BoxCString(s); }
// A string of any bytes: zero bytes and malformed UTF-8 as well.
inline twval Bytes(std::string_view s) { return BoxLeaf(VXString::FromView(s)); }
// A script array (its wrapper, as scripts see it) of the values.
inline twval ArrayValue(std::vector<twval> values) {
    return BoxObject(NewArrayFromValues(values, kArrayFillUndefined)->GetWrapper());
}

// The bytes of a string value, or "<not a string>".
inline std::string TextOf(twval v) {
    if (!ValueIsString(v)) return "<not a string>";
    const VXString* s = ValueToStringLeaf(v);
    return std::string(s->Text(), s->Length());
}

// Calls the global function `name` with `self` as its self.
inline twval CallGlobal(const char* name, std::vector<twval> args, twval self = kUndefined) {
    const twval f = CurrentThread().globalObject->GetPropertyByName(name);
    return InvokeFunction(self, f, static_cast<int32_t>(args.size()), args.data());
}

// What a call writes on standard output; its result goes to `result` when one is asked for.
inline std::string OutputOf(const char* name, std::vector<twval> args, twval* result = nullptr) {
    testing::internal::CaptureStdout();
    try {
        const twval r = CallGlobal(name, std::move(args));
        if (result) *result = r;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// The text of a raised value (with RecordErrors, "<kind>:<message>"; argument errors are thrown
// as plain strings).
inline std::string RaisedText(const ScriptException& e) {
    return ValueIsString(e.value) ? ValueCString(e.value) : "<not a string>";
}

// What calling `f` raised, or `nothing` when it returned.
template <class F>
std::string RaisedBy(F&& f, const char* nothing = "<nothing raised>") {
    try {
        f();
    } catch (const ScriptException& e) {
        return RaisedText(e);
    }
    return nothing;
}

// What the global `name` raised, or "<nothing raised>".
inline std::string Raised(const char* name, std::vector<twval> args, twval self = kUndefined) {
    return RaisedBy([&] { CallGlobal(name, std::move(args), self); });
}

// A call's result (undefined when it raised), the text of what it raised ("" when nothing) and
// what it printed on standard output.
struct CallOutcome {
    twval result = kUndefined;
    std::string raised;
    std::string printed;
};
inline CallOutcome CallCapturing(const char* name, std::vector<twval> args, twval self = kUndefined) {
    CallOutcome outcome;
    testing::internal::CaptureStdout();
    try {
        outcome.result = CallGlobal(name, std::move(args), self);
    } catch (const ScriptException& e) {
        outcome.raised = RaisedText(e);
    }
    outcome.printed = testing::internal::GetCapturedStdout();
    return outcome;
}

// Errors made as "<kind>:<message>" strings, so that a test sees which kind of error was raised.
inline twval RecordError(int32_t kind, const char* message) {
    return BoxStdString(fmt::format("{}:{}", kind, message));
}

// For its life, errors are made by RecordError; the factory before it comes back after.
class RecordErrors {
public:
    RecordErrors() : saved_(CurrentThread().errorFactory) { CurrentThread().errorFactory = RecordError; }
    ~RecordErrors() { CurrentThread().errorFactory = saved_; }
    RecordErrors(const RecordErrors&) = delete;
    RecordErrors& operator=(const RecordErrors&) = delete;

private:
    ErrorFactory saved_;
};

}  // namespace tw::test
