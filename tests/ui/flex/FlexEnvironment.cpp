// The flex panel tests run on a started VM with only the flexpanel module registered.
#include <gtest/gtest.h>

#include "modules/ModuleInits.h"
#include "twvm/VM.h"

namespace {

class FlexEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tw::VMInit(2, false);
        tw::FlexpanelModuleInit();
    }
};

[[maybe_unused]] ::testing::Environment* const gFlexEnvironment = ::testing::AddGlobalTestEnvironment(new FlexEnvironment);

}  // namespace
