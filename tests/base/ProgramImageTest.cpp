#include <gtest/gtest.h>

#include <memory>

#include "base/ProgramImage.h"

using namespace tw;

namespace {

char gWritable[] = "writable";
char gZeroed[16];

}  // namespace

// Text that can change is never taken for part of the read-only image, wherever it lives.
TEST(ProgramImage, WritableMemoryIsNotReadOnly) {
    auto heap = std::make_unique<char[]>(16);
    char stack[16] = {};
    for (const void* p : {static_cast<const void*>(gWritable), static_cast<const void*>(gZeroed),
                          static_cast<const void*>(heap.get()), static_cast<const void*>(stack)})
        EXPECT_FALSE(InReadOnlyImage(p)) << p;
}
