// Throws that a handler of the running activation catches: the frames the loop entered above the
// handler's frame end, the handler's frame goes on with its registers as they were, and a throw
// that no frame of the activation covers leaves it for the native caller.
#include <gtest/gtest.h>

#include <vector>

#include "Assembler.h"
#include "Thrown.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Interpreter.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Assembler;
using tw::test::Raised;

namespace {

twval Call(CScriptRef* f, std::vector<twval> args = {}) {
    return InvokeFunction(kUndefined, BoxObject(f), static_cast<int32_t>(args.size()), args.data());
}

// thrower(v): throws v.
CScriptRef* Thrower() {
    Assembler a(4);
    a.Aw(kOpLoadArg, 3, 0).Abc(kOpThrow, 3);
    return a.Function("thrower", 1);
}

// middle(f, v): calls f(v) under a handler that covers only its own first instruction, so the
// throw passes through it; a local stays in register 5.
CScriptRef* Middle() {
    Assembler a(8);
    a.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1);
    a.LoadConst(5, BoxDouble(99));
    uint16_t covered = a.Here();
    a.Abc(kOpMove, 6, 5);
    uint16_t handler = a.Here();
    a.Abc(kOpStageArg1, 4).Abc(kOpCall, 7, 3, 0).Return(7);
    a.Handler(covered, covered + 1, handler, 6);
    return a.Function("middle", 2);
}

TEST(CatchInLoop, AHandlerTwoFramesUpCatchesAndItsFrameGoesOn) {
    CScriptRef* thrower = Thrower();
    CScriptRef* middle = Middle();
    GCAddRoot(thrower);
    GCAddRoot(middle);
    // outer: r5 = "local"; try { middle(thrower, "thrown") } catch (r6) { return [r5, r6] as r5 + r6 }
    Assembler a(9);
    a.LoadConst(3, BoxObject(middle)).LoadConst(4, BoxObject(thrower)).LoadConst(5, BoxCString("local "));
    a.LoadConst(8, BoxCString("thrown"));
    uint16_t start = a.Here();
    a.Abc(kOpStageArg2, 4, 8).Abc(kOpCall, 7, 3, 0);
    uint16_t end = a.Here();
    a.Return(7);
    uint16_t handler = a.Here();
    a.Abc(kOpAdd, 7, 5, 6).Return(7);
    a.Handler(start, end, handler, 6);
    InterpreterState& state = CurrentInterpreter();
    const int32_t depth = state.depth;
    const uint32_t used = state.chunk.used;
    EXPECT_STREQ(ValueCString(Call(a.Function())), "local thrown");
    EXPECT_EQ(state.depth, depth);
    EXPECT_EQ(state.chunk.used, used);
    EXPECT_EQ(state.top, nullptr);
    GCReleaseRoot(thrower);
    GCReleaseRoot(middle);
}

TEST(CatchInLoop, AThrowNoFrameCoversLeavesForTheNativeCaller) {
    CScriptRef* thrower = Thrower();
    CScriptRef* middle = Middle();
    GCAddRoot(thrower);
    GCAddRoot(middle);
    InterpreterState& state = CurrentInterpreter();
    const int32_t depth = state.depth;
    const uint32_t used = state.chunk.used;
    EXPECT_EQ(Raised([&] { Call(middle, {BoxObject(thrower), BoxCString("uncaught")}); }), "uncaught");
    EXPECT_EQ(state.depth, depth);
    EXPECT_EQ(state.chunk.used, used);
    EXPECT_EQ(state.top, nullptr);
    GCReleaseRoot(thrower);
    GCReleaseRoot(middle);
}

TEST(CatchInLoop, ACatchingLoopRunsManyTimesWithoutGrowingAnything) {
    CScriptRef* thrower = Thrower();
    GCAddRoot(thrower);
    // for (i = 0; i < 10000; i++) try { thrower(i) } catch (e) { sum += e }
    Assembler a(10);
    a.LoadConst(3, BoxObject(thrower)).LoadConst(4, BoxDouble(0)).LoadConst(5, BoxDouble(0));
    a.LoadConst(6, BoxDouble(10000)).LoadConst(7, BoxDouble(1));
    uint16_t loop = a.Here();
    a.Abc(kOpCmpLt, 4, 6);
    uint16_t exit = a.Jump(kOpJumpIfFalse);
    uint16_t start = a.Here();
    a.Abc(kOpStageArg1, 4).Abc(kOpCall, 8, 3, 0);
    uint16_t end = a.Here();
    uint16_t handler = a.Here();
    a.Abc(kOpAdd, 5, 5, 9).Abc(kOpAdd, 4, 4, 7);
    a.Jump(kOpJump, loop);
    a.Patch(exit, a.Here());
    a.Return(5);
    a.Handler(start, end, handler, 9);
    const uint32_t used = CurrentInterpreter().chunk.used;
    EXPECT_EQ(Call(a.Function()), BoxDouble(10000.0 * 9999 / 2));
    EXPECT_EQ(CurrentInterpreter().chunk.used, used);
    GCReleaseRoot(thrower);
}

}  // namespace
