#include <gtest/gtest.h>

#include <thread>

#include "Thrown.h"
#include "base/Well512.h"
#include "twvm/Atoms.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

twval ThrowingFactory(int32_t kind, const char* message) { return BoxStdString(std::to_string(kind) + ":" + message); }

TEST(ThreadContext, DefaultsBeforeInit) {
    std::thread([] {
        ThreadContext& t = CurrentThread();
        EXPECT_EQ(t.other, kUnset);
        EXPECT_EQ(t.globalValue, kUnset);
        EXPECT_EQ(t.globalObject, nullptr);
        EXPECT_EQ(t.nativeDepth, 0);
        EXPECT_EQ(t.errorFactory, nullptr);
        EXPECT_DOUBLE_EQ(t.epsilon, 0.00001);
        EXPECT_EQ(t.agentLittleEndian, 1);
        EXPECT_EQ(t.agentSignifier, -1);
    }).join();
}

TEST(ThreadContext, InitStoresRootsAndOther) {
    std::thread([] {
        VXObjectBase global, second;
        InitThreadContext(&global, &second, ThrowingFactory);
        ThreadContext& t = CurrentThread();
        EXPECT_EQ(t.globalObject, &global);
        EXPECT_EQ(t.secondRoot, &second);
        EXPECT_EQ(t.other, BoxObject(&global));
        EXPECT_EQ(t.globalValue, BoxObject(&global));
        ASSERT_NE(t.atoms, nullptr);
        EXPECT_STREQ(AtomName(InternAtom("here")), "here");

        // The factory builds the error value for RaiseScriptError.
        try {
            RaiseScriptError(kTypeError, "bad");
        } catch (const ScriptException& e) {
            EXPECT_EQ(tw::test::ThrownText(e.value), "5:bad");
        }
    }).join();
}

TEST(ThreadContext, WithoutFactoryTheMessageIsThrownAsAString) {
    std::thread([] {
        try {
            RaiseErrorF("%s and %d", "text", 7);
        } catch (const ScriptException& e) {
            EXPECT_EQ(tw::test::ThrownText(e.value), "text and 7");
        }
        std::string longText(3000, 'x');
        try {
            RaiseErrorF("%s", longText.c_str());
        } catch (const ScriptException& e) {
            EXPECT_EQ(std::strlen(ValueCString(e.value)), 1023u);
        }
    }).join();
}

TEST(ThreadContext, NativeFramesNestAndRestore) {
    ThreadContext& t = CurrentThread();
    twval outer = BoxInt32(1);
    t.other = outer;
    int32_t depth = t.nativeDepth;
    {
        NativeFrameScope a;
        EXPECT_EQ(t.nativeDepth, depth + 1);
        t.other = BoxInt32(2);
        {
            NativeFrameScope b;
            EXPECT_EQ(t.nativeDepth, depth + 2);
            t.other = BoxInt32(3);
        }
        EXPECT_EQ(t.other, BoxInt32(2));
        EXPECT_EQ(t.nativeDepth, depth + 1);
    }
    EXPECT_EQ(t.other, outer);
    EXPECT_EQ(t.nativeDepth, depth);
}

TEST(ThreadContext, ErrorUnwindingPastAFrameRestoresIt) {
    ThreadContext& t = CurrentThread();
    int32_t depth = t.nativeDepth;
    try {
        NativeFrameScope frame;
        RaiseError("boom");
    } catch (const ScriptException&) {
    }
    EXPECT_EQ(t.nativeDepth, depth);
}

TEST(ThreadContext, SeedRandomReturnsTheSeedAndSeedsTheScriptGenerator) {
    EXPECT_EQ(SeedRandom(0xfffffff0u), 4294967280.0);
    EXPECT_EQ(ScriptRandom.seed, 0xfffffff0u);
    SeedRandom(0);
    EXPECT_EQ(ScriptRandom.state[0], 38u);
    EXPECT_EQ(ScriptRandom.state[15], 2886u);
}

}  // namespace
