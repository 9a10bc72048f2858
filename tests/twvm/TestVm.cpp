// Every twvm test runs on a thread whose VM was started as the program starts it.
#include <gtest/gtest.h>

#include "twvm/VM.h"

namespace {

class VmEnvironment : public ::testing::Environment {
public:
    void SetUp() override { tw::VMInit(0, false); }
};

[[maybe_unused]] ::testing::Environment* const gVmEnvironment = ::testing::AddGlobalTestEnvironment(new VmEnvironment);

}  // namespace
