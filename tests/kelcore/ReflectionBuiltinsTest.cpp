/*
 * Clones very deep structures with variable_clone, which must not use native stack for each level.
 * One test follows an object that refers to itself, the other a long chain of nested arrays, and
 * both walk the result in a loop and count its levels.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ScriptCalls.h"
#include "twvm/Array.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

// Far deeper than the native stack could follow one call a level.
constexpr int32_t kDeep = 100000;

TEST(VariableClone, DeepSelfReferenceCostsNoNativeStack) {
    VXObjectBase* source = NewEmptyObject();
    // The cycle has no end, so only the depth argument stops the clone. With depth 2, the first
    // copy's "self" is a second copy, whose "self" is the source.
    source->SetPropertyByName("self", BoxObject(source));

    const twval copy = CallGlobal("variable_clone", {BoxObject(source), BoxInt32(kDeep)});

    int32_t copies = 0;
    VXObjectBase* at = ValueToObjectOrNull(copy);
    while (at && at != source) {
        copies++;
        at = ValueToObjectOrNull(at->GetPropertyByName("self"));
    }
    EXPECT_EQ(copies, kDeep);
    EXPECT_EQ(at, source);  // the innermost copy refers to the source
}

TEST(VariableClone, DeepNestedArraysCostNoNativeStack) {
    VXArray* innermost = VXArray::Create(0);
    twval nested = BoxObject(innermost->GetWrapper());
    for (int32_t i = 0; i < kDeep; i++)
        nested = BoxObject(NewArrayFromValueList(&nested, 1, kArrayFillUndefined)->GetWrapper());

    // One more than kDeep, as the empty innermost array is a level too.
    const twval copy = CallGlobal("variable_clone", {nested, BoxInt32(kDeep + 1)});

    int32_t levels = 0;
    twval source = nested;
    twval at = copy;
    while (VXArray* array = ValueAs<VXArray>(at)) {
        // Checked at each level, since a shared array would have the right length and go
        // unnoticed.
        ASSERT_NE(array, ValueAs<VXArray>(source)) << "level " << levels;
        if (array->Length() == 0) break;
        at = array->Get(0);
        source = ValueAs<VXArray>(source)->Get(0);
        levels++;
    }
    EXPECT_EQ(levels, kDeep);
}

}  // namespace
