// Test binaries that link this run on a thread whose VM has started (without collections) and whose
// modules are registered, as after the registration master when korvel starts.
#include <gtest/gtest.h>

#include "FileEnvironment.h"
#include "modules/Modules.h"
#include "twvm/VM.h"

namespace {

class ModulesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tw::VMInit(2, false);
        tw::RegisterAllModules();
    }
};

[[maybe_unused]] ::testing::Environment* const gModulesEnvironment =
    twtest::AddFileEnvironment(nullptr, new ModulesEnvironment);

}  // namespace
