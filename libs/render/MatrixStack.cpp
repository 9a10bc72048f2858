/*
 * Keeps a stack of matrices where count is the index of the top, not the number held, so slot 0
 * always remains and Pop stops there.
 */
#include "render/MatrixStack.h"

namespace tw {

MatrixStack::MatrixStack() {
    for (Matrix4& slot : slots) Matrix_Identity(slot);
}

bool MatrixStack::PushCopy() {
    if (IsFull()) return false;
    slots[count + 1] = slots[count];
    count += 1;
    return true;
}

bool MatrixStack::Push(const Matrix4& m) {
    if (IsFull()) return false;
    // The new matrix applies first, then the old top, so nested transforms build on their parents.
    Matrix4 product = m;
    Matrix_Multiply(product, slots[count]);
    slots[count + 1] = product;
    count += 1;
    return true;
}

void MatrixStack::Pop() {
    if (count > 0) count -= 1;
}

void MatrixStack::Clear() { count = 0; }

void MatrixStack::SetTop(const Matrix4& m) { slots[count] = m; }

MatrixStack& GetMatrixStack() {
    static MatrixStack stack;
    return stack;
}

}  // namespace tw
