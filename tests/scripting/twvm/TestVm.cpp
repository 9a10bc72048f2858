// Every twvm test runs on a thread whose VM context is initialised, as after VM start.
#include <gtest/gtest.h>

#include "twvm/Atoms.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace {

class VmEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tw::GCCreate();
        tw::InitThreadContext(tw::VXObjectBase::Create(), tw::VXObjectBase::Create(), nullptr);
        tw::InitCommonAtoms();
        tw::InitWellKnownSymbols();
    }
};

[[maybe_unused]] ::testing::Environment* const gVmEnvironment = ::testing::AddGlobalTestEnvironment(new VmEnvironment);

}  // namespace
