// Writes of the transform variables through an instance's wrapper, over the breeder game of this
// folder (obj_idle has no events): the setter marks the box and runs the transform hooks on the
// clean-to-dirty edge only, whatever value it writes.
#include <gtest/gtest.h>

#include "instances/Instance.h"
#include "instances/Objects.h"
#include "twvm/Object.h"
#include "twvm/Value.h"

namespace tw {
namespace {

int gTransformRuns = 0;

TEST(TransformWrites, WritingXsOwnValueOnACleanBoxRunsTheHooksOnce) {
    CInstance* instance = FindObjectByIndex(1)->CreateInstance();
    TransformChangedHooks.push_back([](CInstance*) { ++gTransformRuns; });
    VXObjectBase* wrapper = instance->GetWrapper();
    instance->SetBBoxDirty(false);
    gTransformRuns = 0;
    wrapper->OpSetByName("x", wrapper->OpGetByName("x"));
    EXPECT_EQ(gTransformRuns, 1);
    // Dirty already: a second write waits for the next box update.
    wrapper->OpSetByName("x", BoxDouble(7));
    wrapper->OpSetByName("image_angle", BoxDouble(30));
    EXPECT_EQ(gTransformRuns, 1);
    instance->SetBBoxDirty(false);
    wrapper->OpSetByName("y", wrapper->OpGetByName("y"));
    EXPECT_EQ(gTransformRuns, 2);
    // A variable outside the transform leaves the box alone.
    instance->SetBBoxDirty(false);
    wrapper->OpSetByName("xstart", BoxDouble(3));
    EXPECT_EQ(gTransformRuns, 2);
    TransformChangedHooks.pop_back();
    EXPECT_EQ(instance->x, 7);
    instance->Unlink();
}

}  // namespace
}  // namespace tw
