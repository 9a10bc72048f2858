#include <gtest/gtest.h>

#include <vector>

#include "base/Well512.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/Value.h"

using namespace tw;

namespace {

std::vector<double> DrawMathRandom(int count) {
    const twval math = CurrentThread().globalObject->GetPropertyByName("Math");
    std::vector<double> values;
    for (int i = 0; i < count; i++) values.push_back(ValueDouble(JS_Invoke(math, InternAtom("random"), 0, nullptr)));
    return values;
}

// Math.random draws from the generator the Kel random built-ins share, so seeding that generator
// repeats the sequence, and each value is the generator's next 32 bits scaled into [0, 1).
TEST(EsMath, RandomFollowsTheSharedScriptGenerator) {
    const Well512State saved = ScriptRandom;
    Well512Seed(ScriptRandom, 1234);
    const std::vector<double> first = DrawMathRandom(5);
    Well512Seed(ScriptRandom, 1234);
    EXPECT_EQ(DrawMathRandom(5), first);

    Well512State copy;
    Well512Seed(copy, 1234);
    for (double value : first) {
        EXPECT_EQ(value, Well512RandomScaled(copy, 32767.0) / 32767.0);
        EXPECT_GE(value, 0.0);
        EXPECT_LT(value, 1.0);
    }
    ScriptRandom = saved;
}

}  // namespace
