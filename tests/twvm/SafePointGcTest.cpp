// Collections inside a long script run: at loop back-edges and function starts of activations
// whose callers hold nothing outside the registers. The collector is set to run at every such
// point, so a value the frames fail to report shows up as a use after free under the sanitizers.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Assembler.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Assembler;

namespace {

constexpr int kLinks = 200;
constexpr int kGarbagePerCall = 5;

// Sums the "v" of a linked list (through "next") and adds the "x" of its second argument.
twval SumList(twval, twval, int32_t, twval* argv) {
    double sum = ArgToReal(ValueToObjectOrNull(argv[1])->GetPropertyByName("x"));
    for (VXObjectBase* o = ValueToObjectOrNull(argv[0]); o; o = ValueToObjectOrNull(o->GetPropertyByName("next")))
        sum += ArgToReal(o->GetPropertyByName("v"));
    return BoxDouble(sum);
}

class SafePointGc : public ::testing::Test {
protected:
    void SetUp() override { GCSetCollectAtEverySafePoint(true); }
    void TearDown() override { GCSetCollectAtEverySafePoint(false); }

    static twval Global(const char* name) { return CurrentThread().globalObject->GetPropertyByName(name); }

    // A function that makes kGarbagePerCall objects nobody keeps.
    static CScriptRef* MakeGarbageMaker() {
        Assembler a(8);
        uint16_t newObject = a.Const(Global("@@NewObject@@"));
        a.LoadConst(3, BoxDouble(0)).LoadConst(4, BoxDouble(kGarbagePerCall)).LoadConst(5, BoxDouble(1));
        a.LoadConst(6, BoxCString("v"));
        uint16_t loop = a.Here();
        a.Abc(kOpCmpLt, 3, 4);
        uint16_t exit = a.Jump(kOpJumpIfFalse);
        a.StageArgs({6, 3}).CallConst(7, 0, newObject);
        a.Abc(kOpAdd, 3, 3, 5);
        a.Jump(kOpJump, loop);
        a.Patch(exit, a.Here());
        a.Abc(kOpReturnUndefined);
        return a.Function("garbage");
    }

    // Builds a list of kLinks objects while making garbage around it, keeps an object made before
    // the loop in a register only, and returns SumList of both.
    static CScriptRef* MakeProgram() {
        Assembler a(14);
        uint16_t newObject = a.Const(Global("@@NewObject@@"));
        uint16_t garbage = a.Const(BoxObject(MakeGarbageMaker()));
        uint16_t sum = a.Const(BoxObject(NewNativeFunction(SumList, 2, false, "sum")));
        a.LoadConst(8, BoxCString("x")).LoadConst(9, BoxDouble(42));
        a.StageArgs({8, 9}).CallConst(3, 0, newObject);
        a.LoadConst(5, BoxDouble(0)).LoadConst(6, BoxDouble(kLinks)).LoadConst(7, BoxDouble(1));
        a.LoadConst(8, BoxCString("next")).LoadConst(9, BoxCString("v"));
        uint16_t loop = a.Here();
        a.Abc(kOpCmpLt, 5, 6);
        uint16_t exit = a.Jump(kOpJumpIfFalse);
        a.StageArgs({8, 4, 9, 5}).CallConst(4, 0, newObject);
        a.StageArgs({9, 5}).CallConst(10, 0, newObject);
        a.CallConst(11, 0, garbage);
        a.Abc(kOpAdd, 5, 5, 7);
        a.Jump(kOpJump, loop);
        a.Patch(exit, a.Here());
        a.StageArgs({4, 3}).CallConst(12, 0, sum);
        a.Return(12);
        return a.Function("program");
    }
};

TEST_F(SafePointGc, ATopLevelRunCollectsAndKeepsWhatTheFramesHold) {
    CScriptRef* program = MakeProgram();
    GCAddRoot(program);
    const int32_t stepsBefore = gGCHeap->PolicySteps();
    const int32_t liveBefore = gGCHeap->LiveCount();

    twval result = RunFunctionWithGlobalThis(BoxObject(program), true);
    EXPECT_EQ(ArgToReal(result), kLinks * (kLinks - 1) / 2.0 + 42);
    EXPECT_GE(gGCHeap->PolicySteps() - stepsBefore, kLinks);  // at least one per loop turn
    // The list survives; the garbage (six objects per turn) does not pile up.
    EXPECT_LT(gGCHeap->LiveCount() - liveBefore, kLinks + 64);
    GCReleaseRoot(program);
}

TEST_F(SafePointGc, RunsStartedByNativeCodeNeverCollect) {
    CScriptRef* program = MakeProgram();
    GCAddRoot(program);
    const int32_t stepsBefore = gGCHeap->PolicySteps();
    twval result = InvokeFunction(kUndefined, BoxObject(program), 0, nullptr);
    EXPECT_EQ(ArgToReal(result), kLinks * (kLinks - 1) / 2.0 + 42);
    EXPECT_EQ(gGCHeap->PolicySteps(), stepsBefore);
    GCReleaseRoot(program);
}

// With a stride the gaps between collections vary: over a loop whose body has a multiple of the
// stride in safe points, each of its safe points sees collections; and a run repeats.
TEST_F(SafePointGc, AStrideVariesItsGapsAndRepeatsThem) {
    auto collectingPoints = [] {
        GCSetCollectAtEverySafePoint(true, 3);
        std::vector<int> at;
        for (int i = 0; i < 600; i++) {
            const auto steps = gGCHeap->PolicySteps();
            GCSafePointCollect();
            if (gGCHeap->PolicySteps() != steps) at.push_back(i);
        }
        return at;
    };
    const std::vector<int> first = collectingPoints();
    EXPECT_GT(first.size(), 150u);
    EXPECT_LT(first.size(), 250u);
    std::set<int> phases;
    for (int i : first) phases.insert(i % 6);
    EXPECT_EQ(phases.size(), 6u);
    EXPECT_EQ(collectingPoints(), first);
}

}  // namespace
