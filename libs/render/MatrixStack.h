// The world matrix stack that scripts keep: accumulated transforms whose top a script may hand to
// the renderer as one of its matrices. It holds its own matrices and changes nothing in the render
// state by itself.
#pragma once

#include <cstdint>

#include "render/Matrix.h"

namespace tw {

// Slot 0 is the base and the top is slot `count`; a new stack holds the identity in every slot.
// Pops and clears move only the count: slots above the top keep their contents until a push
// overwrites them.
struct MatrixStack {
    static constexpr int32_t kMaxCount = 50;

    Matrix4 slots[kMaxCount + 1];
    int32_t count = 0;

    MatrixStack();

    bool IsEmpty() const { return count == 0; }
    bool IsFull() const { return count >= kMaxCount; }
    const Matrix4& Top() const { return slots[count]; }

    // Both return false, changing nothing, when the stack is full.
    bool PushCopy();                 // the top again
    bool Push(const Matrix4& m);     // m × top: m applies before the transforms already pushed
    void Pop();                      // not below the base
    void Clear();
    void SetTop(const Matrix4& m);   // on an empty stack this replaces the base
};

// The process's stack, for the script built-ins.
MatrixStack& GetMatrixStack();

}  // namespace tw
