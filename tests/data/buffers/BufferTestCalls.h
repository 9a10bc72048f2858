// Calls of the buffer built-ins as scripts make them, and a fixture that leaves the buffer table,
// the async groups and the event queue empty after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AsyncEvents.h"
#include "data/BufferAsync.h"
#include "data/BufferTable.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw::buftest {

inline twval I(int32_t i) { return BoxInt32(i); }
inline twval D(double d) { return BoxDouble(d); }
inline twval S(const char* text) { return BoxCString(text); }

inline twval Call(const char* name, std::vector<twval> args = {}) {
    const twval f = CurrentThread().globalObject->GetPropertyByName(name);
    return InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
}

inline int32_t CallInt(const char* name, std::vector<twval> args = {}) { return ArgToInt32(Call(name, std::move(args))); }
inline double CallReal(const char* name, std::vector<twval> args = {}) { return ArgToReal(Call(name, std::move(args))); }
inline std::string CallText(const char* name, std::vector<twval> args = {}) {
    return ArgToString(Call(name, std::move(args)))->Copy();
}

// The message of the error a call raises, or "<nothing raised>".
inline std::string Raised(const char* name, std::vector<twval> args = {}) {
    try {
        Call(name, std::move(args));
    } catch (const ScriptException& e) {
        if (VXObjectBase* error = ValueToObjectOrNull(e.value)) return ArgToString(error->GetPropertyByName("message"))->Copy();
        return ArgToString(e.value)->Copy();
    }
    return "<nothing raised>";
}

// Frees every buffer and drops the pending async work a test left behind.
inline void ClearBuffersAndEvents() {
    ResetBufferAsyncState();
    if (AsyncEventQueue* queue = GetAsyncEventQueue()) queue->Clear();
    for (int32_t i = 0; i < BufferSlotCount(); ++i) FreeBufferSlot(i);
}

class BufferTest : public ::testing::Test {
protected:
    void SetUp() override { ClearBuffersAndEvents(); }
    void TearDown() override { ClearBuffersAndEvents(); }
};

}  // namespace tw::buftest
