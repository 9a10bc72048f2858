// Values that native code holds while it calls back into script code.
//
// Script code may collect, and the collector cannot see a native function's locals. A native that
// calls script code keeps what it still needs afterwards in handles: slots of the thread's handle
// stack, which every collection scans as roots. A HandleScope opens on the stack and gives its
// slots back when it closes, also when a script error passes through; scopes nest like the calls
// that open them. A scope may also name a span of the caller's own values (an argument array) or
// a vector of them, which the collector scans in place while the scope is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

constexpr size_t kHandleChunkSlots = 1024;

class HandleStack {
public:
    HandleStack() = default;
    ~HandleStack();
    HandleStack(const HandleStack&) = delete;
    HandleStack& operator=(const HandleStack&) = delete;

    struct Mark {
        size_t chunk;
        twval* top;
        size_t spans;
    };

    // A slot holding the value; it stays at this address until its scope closes.
    twval* Push(twval value) {
        if (top_ == limit_) NextChunk();
        *top_ = value;
        return top_++;
    }
    void PushSpan(twval* values, size_t count) { spans_.push_back(Span{values, count, nullptr}); }
    void PushVector(std::vector<twval>* values) { spans_.push_back(Span{nullptr, 0, values}); }
    Mark GetMark() const { return Mark{chunk_, top_, spans_.size()}; }
    void Release(const Mark& mark);

    // Marks every held value as a root of the running collection.
    void Scan() const;
    // Held slots and spans, for tests.
    size_t SlotCount() const;
    size_t SpanCount() const { return spans_.size(); }

private:
    struct Span {
        twval* values;
        size_t count;
        std::vector<twval>* vector;  // scanned at its current size when set
    };

    void NextChunk();

    std::vector<twval*> chunks_;
    size_t chunk_ = 0;  // the chunk top_ points into, when there is one
    twval* top_ = nullptr;
    twval* limit_ = nullptr;
    std::vector<Span> spans_;
};

class HandleScope {
public:
    HandleScope();
    ~HandleScope();
    HandleScope(const HandleScope&) = delete;
    HandleScope& operator=(const HandleScope&) = delete;

    // A slot holding the value until the scope closes; read and write it through the reference.
    twval& Hold(twval value) { return *stack_.Push(value); }
    void HoldObject(VXObjectBase* object);
    // The caller's values stay where they are; they must outlive the scope.
    void HoldSpan(twval* values, size_t count) {
        if (values && count) stack_.PushSpan(values, count);
    }
    void HoldVector(std::vector<twval>& values) { stack_.PushVector(&values); }

private:
    HandleStack& stack_;
    HandleStack::Mark mark_;
};

}  // namespace tw
