// The reader tests run on a thread whose VM has started (without collections) and whose modules
// are registered, as when korvel loads its initial game file.
#include <gtest/gtest.h>

#include "modules/Modules.h"
#include "twvm/VM.h"

namespace {

class VmEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tw::VMInit(2, false);
        tw::RegisterAllModules();
    }
};

[[maybe_unused]] ::testing::Environment* const gVmEnvironment = ::testing::AddGlobalTestEnvironment(new VmEnvironment);

}  // namespace
