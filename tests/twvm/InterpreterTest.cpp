#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Assembler.h"
#include "Thrown.h"
#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Debugger.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Interpreter.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VMInstructions.h"

using namespace tw;
using tw::test::Raised;
using tw::test::Assembler;

namespace {

twval Call(CScriptRef* f, std::initializer_list<twval> args = {}, twval self = kUndefined) {
    std::vector<twval> v(args);
    return InvokeFunction(self, BoxObject(f), static_cast<int32_t>(v.size()), v.data());
}

TEST(Interpreter, CountedLoop) {
    Assembler a(8);
    a.LoadConst(3, BoxDouble(0)).LoadConst(4, BoxDouble(0)).LoadConst(5, BoxDouble(10)).LoadConst(6, BoxDouble(1));
    uint16_t loop = a.Here();
    a.Abc(kOpCmpLt, 4, 5);
    uint16_t exit = a.Jump(kOpJumpIfFalse);
    a.Abc(kOpAdd, 3, 3, 4).Abc(kOpAdd, 4, 4, 6);
    a.Jump(kOpJump, loop);
    a.Patch(exit, a.Here());
    a.Return(3);
    EXPECT_EQ(Call(a.Function()), BoxDouble(45));
}

TEST(Interpreter, RegistersZeroToTwoAreThisOtherAndGlobal) {
    ThreadContext& t = CurrentThread();
    twval savedOther = t.other;
    t.other = BoxInt32(77);
    Assembler get(3);
    get.Return(1);
    EXPECT_EQ(Call(get.Function()), BoxInt32(77));
    Assembler global(3);
    global.Return(2);
    EXPECT_EQ(Call(global.Function()), t.globalValue);
    Assembler self(3);
    self.Return(0);
    VXObjectBase* o = VXObjectBase::Create();
    EXPECT_EQ(Call(self.Function(), {}, BoxObject(o)), BoxObject(o));
    t.other = savedOther;
}

CScriptRef* MakeAdder() {
    Assembler a(6);
    a.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Abc(kOpAdd, 5, 3, 4).Return(5);
    return a.Function("add", 2);
}

TEST(Interpreter, CallsWithStagedArguments) {
    CScriptRef* add = MakeAdder();
    Assembler a(6);
    uint16_t fn = a.Const(BoxObject(add));
    a.LoadConst(3, BoxDouble(2)).LoadConst(4, BoxDouble(40));
    a.Abc(kOpStageArg2, 3, 4).CallConst(5, 0, fn).Return(5);
    EXPECT_EQ(Call(a.Function()), BoxDouble(42));

    // Call through a register, and a missing argument reads as undefined.
    Assembler b(6);
    b.LoadConst(3, BoxObject(add)).LoadConst(4, BoxDouble(1)).Abc(kOpStageArg1, 4).Abc(kOpCall, 5, 3, 0).Return(5);
    EXPECT_EQ(Raised([&] { Call(b.Function()); }), "DoAdd :: undefined value");
}

CScriptRef* gFib = nullptr;

TEST(Interpreter, RecursiveFibonacci) {
    // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
    Assembler a(10);
    uint16_t self = a.Const(kUndefined);  // patched below with the function itself
    a.Aw(kOpLoadArg, 3, 0).LoadConst(4, BoxDouble(2)).Abc(kOpCmpLt, 3, 4);
    uint16_t recurse = a.Jump(kOpJumpIfFalse);
    a.Return(3);
    a.Patch(recurse, a.Here());
    a.LoadConst(5, BoxDouble(1)).Abc(kOpSub, 6, 3, 5).Abc(kOpStageArg1, 6).CallConst(7, 0, self);
    a.Abc(kOpSub, 6, 3, 4).Abc(kOpStageArg1, 6).CallConst(8, 0, self);
    a.Abc(kOpAdd, 9, 7, 8).Return(9);
    FunctionRecord* r = a.Build("fib");
    gFib = NewScriptFunction("fib", nullptr, 1, r, kFunctionNoPrototype, 0);
    r->constants[self] = BoxObject(gFib);
    EXPECT_EQ(Call(gFib, {BoxDouble(15)}), BoxDouble(610));
}

TEST(Interpreter, BigFramesTakeANewChunkAndGiveItBack) {
    InterpreterState& s = CurrentInterpreter();
    Assembler big(5000);
    big.Return(0);
    Assembler small(4);
    small.Return(0);
    CScriptRef* bigFn = big.Function("big");
    CScriptRef* smallFn = small.Function("small");
    Call(smallFn);
    twval* chunkBefore = s.chunk.data;
    uint32_t usedBefore = s.chunk.used;
    size_t retiredBefore = s.retired.size();
    Call(bigFn);
    EXPECT_EQ(s.chunk.data, chunkBefore);  // the old chunk is current again
    EXPECT_EQ(s.chunk.used, usedBefore);
    EXPECT_EQ(s.retired.size(), retiredBefore);
    Call(smallFn);
    EXPECT_EQ(s.chunk.data, chunkBefore);
}

TEST(Interpreter, HandlersCatchWithAndWithoutARegister) {
    Assembler a(6);
    a.LoadConst(3, BoxCString("boom"));
    uint16_t start = a.Here();
    a.Abc(kOpThrow, 3);
    uint16_t end = a.Here();
    uint16_t handler = a.Here();
    a.Return(4);  // register 4 still undefined: the exception was discarded
    a.Handler(start, end, handler, 0xFFFF);
    EXPECT_EQ(Call(a.Function()), kUndefined);

    Assembler b(6);
    b.LoadConst(3, BoxCString("caught"));
    uint16_t s2 = b.Here();
    b.Abc(kOpThrow, 3);
    uint16_t h2 = b.Here();
    b.Return(4);
    b.Handler(s2, h2, h2, 4);
    EXPECT_STREQ(ValueCString(Call(b.Function())), "caught");
}

twval CallsArgument(twval, twval, int32_t, twval* argv) { return InvokeFunction(kUndefined, argv[0], 0, nullptr); }

TEST(Interpreter, ExceptionsUnwindThroughNativeAndScriptFrames) {
    Assembler thrower(4);
    thrower.LoadConst(3, BoxCString("deep")).Abc(kOpThrow, 3);
    CScriptRef* inner = thrower.Function("inner");
    CScriptRef* native = NewNativeFunction(CallsArgument, 1, false, "native");

    Assembler outer(6);
    uint16_t nativeConst = outer.Const(BoxObject(native));
    outer.LoadConst(3, BoxObject(inner));
    uint16_t start = outer.Here();
    outer.Abc(kOpStageArg1, 3).CallConst(4, 0, nativeConst);
    uint16_t end = outer.Here();
    outer.Return(4);
    uint16_t handler = outer.Here();
    outer.Return(5);
    outer.Handler(start, end, handler, 5);
    int32_t depthBefore = CurrentInterpreter().depth;
    EXPECT_STREQ(ValueCString(Call(outer.Function())), "deep");
    EXPECT_EQ(CurrentInterpreter().depth, depthBefore);
    EXPECT_EQ(CurrentInterpreter().top, nullptr);
}

TEST(Interpreter, ArgumentAccess) {
    Assembler a(6);
    a.Aw(kOpLoadArg, 3, 5).Return(3);
    EXPECT_EQ(Call(a.Function(), {BoxInt32(1)}), kUndefined);

    Assembler count(4);
    count.Abc(kOpArgCount, 3).Return(3);
    EXPECT_EQ(Call(count.Function(), {BoxInt32(1), BoxInt32(2)}), BoxInt32(2));

    Assembler store(5);
    store.LoadConst(3, BoxInt32(-1)).LoadConst(4, BoxInt32(9)).Abc(kOpStoreArgDynamic, 3, 4).Return(4);
    EXPECT_EQ(Raised([&] { Call(store.Function(), {BoxInt32(0)}); }), "can't assign to argument out of range");

    Assembler dyn(5);
    dyn.LoadConst(3, BoxInt32(1)).LoadConst(4, BoxInt32(9)).Abc(kOpStoreArgDynamic, 3, 4);
    dyn.Abc(kOpLoadArgDynamic, 4, 3).Return(4);
    EXPECT_EQ(Call(dyn.Function(), {BoxInt32(0), BoxInt32(0)}), BoxInt32(9));
}

int32_t gSeenArgc = 0;
twval gSeenArgs[16];
twval RecordArgs(twval, twval, int32_t argc, twval* argv) {
    gSeenArgc = argc;
    for (int32_t i = 0; i < argc && i < 16; i++) gSeenArgs[i] = argv[i];
    return kUndefined;
}

TEST(Interpreter, ElevenStagedArgumentsUseTheGrowableArea) {
    CScriptRef* record = NewNativeFunction(RecordArgs, 0, false, "record");
    Assembler a(20);
    uint16_t fn = a.Const(BoxObject(record));
    for (uint8_t i = 0; i < 11; i++) a.LoadConst(3 + i, BoxInt32(100 + i));
    a.StageArgs({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}).CallConst(19, 0, fn);
    a.Abc(kOpStageArg1, 5).CallConst(19, 0, fn);  // later staging in the same activation
    a.Return(19);
    Call(a.Function());
    EXPECT_EQ(gSeenArgc, 1);
    EXPECT_EQ(gSeenArgs[0], BoxInt32(102));

    Assembler b(20);
    uint16_t fn2 = b.Const(BoxObject(record));
    for (uint8_t i = 0; i < 11; i++) b.LoadConst(3 + i, BoxInt32(200 + i));
    b.StageArgs({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}).CallConst(19, 0, fn2).Return(19);
    Call(b.Function());
    ASSERT_EQ(gSeenArgc, 11);
    for (int i = 0; i < 11; i++) EXPECT_EQ(gSeenArgs[i], BoxInt32(200 + i));
}

// A script callee that the loop runs itself reads its arguments where the caller staged them: the
// growable area for many, the inline area again for a later call with few.
TEST(Interpreter, ScriptCalleesReadManyStagedArgumentsAndThenFew) {
    // callee(...) records (its argument count, argument 10, argument 1).
    Assembler callee(8);
    uint16_t record = callee.Const(BoxObject(NewNativeFunction(RecordArgs, 0, false, "record")));
    callee.Abc(kOpArgCount, 3).Aw(kOpLoadArg, 4, 10).Aw(kOpLoadArg, 5, 1).Abc(kOpStageArg3, 3, 4, 5);
    callee.CallConst(6, 0, record).Return(6);
    CScriptRef* calleeFn = callee.Function("callee");

    for (bool thenFew : {false, true}) {
        Assembler a(20);
        uint16_t fn = a.Const(BoxObject(calleeFn));
        for (uint8_t i = 0; i < 11; i++) a.LoadConst(3 + i, BoxInt32(100 + i));
        a.StageArgs({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}).CallConst(19, 0, fn);
        if (thenFew) a.Abc(kOpStageArg2, 5, 6).CallConst(19, 0, fn);
        a.Return(19);
        Call(a.Function("caller"));
        ASSERT_EQ(gSeenArgc, 3);
        EXPECT_EQ(gSeenArgs[0], BoxInt32(thenFew ? 2 : 11));
        EXPECT_EQ(gSeenArgs[1], thenFew ? kUndefined : BoxInt32(110));
        EXPECT_EQ(gSeenArgs[2], BoxInt32(thenFew ? 103 : 101));
    }
}

// A script callee that the loop runs itself returns into the register its call names and goes on
// after the call, whether the call named its callee by a register (one word) or a constant (two).
TEST(Interpreter, ScriptCallsResumeAfterEitherCallForm) {
    CScriptRef* add = MakeAdder();
    Assembler a(12);
    uint16_t fn = a.Const(BoxObject(add));
    a.LoadConst(3, BoxObject(add)).LoadConst(4, BoxDouble(1)).LoadConst(5, BoxDouble(10));
    a.Abc(kOpStageArg2, 4, 5).Abc(kOpCall, 6, 3, 0);  // 11
    a.Abc(kOpStageArg2, 6, 5).CallConst(7, 0, fn);     // 21
    a.Abc(kOpStageArg2, 7, 6).Abc(kOpCall, 8, 3, 0);  // 32
    a.Abc(kOpStageArg2, 8, 4).CallConst(9, 0, fn);     // 33
    a.Abc(kOpAdd, 10, 6, 7).Abc(kOpAdd, 10, 10, 8).Abc(kOpAdd, 10, 10, 9).Return(10);
    EXPECT_EQ(Call(a.Function("caller")), BoxDouble(11 + 21 + 32 + 33));
}

TEST(Interpreter, CallingANumberIsAnInvalidTarget) {
    Assembler a(5);
    a.LoadConst(3, BoxDouble(1)).Abc(kOpCall, 4, 3, 0).Return(4);
    EXPECT_EQ(Raised([&] { Call(a.Function()); }), "Invalid call target");
}

twval KindAndMessage(int32_t kind, const char* message) { return BoxStdString(std::to_string(kind) + ":" + message); }

// A callee constant that names a global gives the name: a ReferenceError when the global did not
// exist at the function's first call, a TypeError when it holds no function. Other callees keep
// the plain text.
TEST(Interpreter, ACallOfAGlobalThatIsNoFunctionNamesTheGlobal) {
    VXObjectBase* global = CurrentThread().globalObject;
    global->PutPropertyByName("callTestNumber", BoxDouble(3), kAttrDefault);
    global->PutPropertyByName("callTestUndefined", kUndefined, kAttrDefault);
    struct Case {
        const char* what;
        uint16_t (*callee)(Assembler&);
        std::string raised;
    };
    const std::string reference = std::to_string(kReferenceError) + ":";
    const std::string type = std::to_string(kTypeError) + ":";
    const std::vector<Case> cases = {
        {"missing global", [](Assembler& a) { return a.Global("callTestMissing"); },
         reference + "callTestMissing is not defined"},
        {"number global", [](Assembler& a) { return a.Global("callTestNumber"); },
         type + "callTestNumber is not a function"},
        {"undefined global", [](Assembler& a) { return a.Global("callTestUndefined"); },
         type + "callTestUndefined is not a function"},
        {"plain constant", [](Assembler& a) { return a.Const(BoxDouble(3)); }, type + "Invalid call target"},
    };
    ThreadContext& t = CurrentThread();
    const ErrorFactory saved = t.errorFactory;
    t.errorFactory = KindAndMessage;
    for (const Case& c : cases) {
        Assembler a(6);
        // A global before it, resolved the same way, must not lend its name.
        const uint16_t before = a.Global("callTestNumber");
        const uint16_t callee = c.callee(a);
        a.Aw(kOpLoadConst, 5, before).CallConst(4, 0, callee).Return(4);
        EXPECT_EQ(Raised([&] { Call(a.Function()); }), c.raised) << c.what;
    }
    t.errorFactory = saved;
    global->DeleteOwnPropertyByAtom(InternAtom("callTestNumber"));
    global->DeleteOwnPropertyByAtom(InternAtom("callTestUndefined"));
}

TEST(Interpreter, RawOpcodesTheLoaderNeverEmits) {
    Assembler alt(3);
    alt.Abc(kOpReturnUndefinedAlt);
    EXPECT_EQ(Call(alt.Function()), kUndefined);
    Assembler resume(3);
    resume.Aw(kOpResumeAfterBreakpoint, 0, 1);
    EXPECT_EQ(Raised([&] { Call(resume.Function()); }), "resume without a breakpoint");
    Assembler breakpoint(3);
    breakpoint.Aw(kOpBreakpoint, 0, 1);
    EXPECT_EQ(Raised([&] { Call(breakpoint.Function()); }), "breakpoint reached without a debugger");
    Assembler invalid(3);
    invalid.Word(200);
    EXPECT_EQ(Raised([&] { Call(invalid.Function()); }), "invalid instruction 200");
}

TEST(Interpreter, RunawayRecursionRaisesARangeError) {
    Assembler a(4);
    uint16_t self = a.Const(kUndefined);
    a.CallConst(3, 0, self).Return(3);
    FunctionRecord* r = a.Build("forever");
    CScriptRef* f = NewScriptFunction("forever", nullptr, 0, r, kFunctionNoPrototype, 0);
    r->constants[self] = BoxObject(f);
    EXPECT_EQ(Raised([&] { Call(f); }), "Maximum call stack size exceeded");
    EXPECT_EQ(CurrentInterpreter().depth, 0);
    EXPECT_EQ(CurrentInterpreter().top, nullptr);
}

TEST(Interpreter, Switch) {
    Assembler a(5);
    a.Aw(kOpLoadArg, 3, 0);
    uint16_t sw = a.Here();
    a.Aw(kOpSwitch, 3, 3).Word(0).Word(0);  // three targets, patched below
    uint16_t t0 = a.Here();
    a.LoadConst(4, BoxInt32(10)).Return(4);
    uint16_t t1 = a.Here();
    a.LoadConst(4, BoxInt32(11)).Return(4);
    uint16_t t2 = a.Here();
    a.LoadConst(4, BoxInt32(12)).Return(4);
    FunctionRecord* r = a.Build("switch");
    r->code[sw + 1] = t0 | (uint32_t(t1) << 16);
    r->code[sw + 2] = t2;
    CScriptRef* f = NewScriptFunction("switch", nullptr, 1, r, kFunctionNoPrototype, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(Call(f, {BoxInt32(i)}), BoxInt32(10 + i));
}

twval Getter42(twval, twval, int32_t, twval*) { return BoxInt32(42); }
twval gSetterSaw = kUndefined;
twval SetterRecord(twval, twval, int32_t, twval* argv) {
    gSetterSaw = argv[0];
    return kUndefined;
}

TEST(Interpreter, InlineCacheHitsAndNeverReadsAnAccessorAsData) {
    Assembler a(5);
    a.Aw(kOpLoadArg, 3, 0).Prop(kOpGetProp, 4, 3, "x").Return(4);
    CScriptRef* get = a.Function("get", 1);
    FunctionRecord* r = static_cast<FunctionRecord*>(get->code);
    VXObjectBase* o1 = VXObjectBase::Create();
    o1->SetPropertyByName("x", BoxInt32(1));
    VXObjectBase* o2 = VXObjectBase::Create();
    o2->SetPropertyByName("x", BoxInt32(2));
    EXPECT_EQ(Call(get, {BoxObject(o1)}), BoxInt32(1));
    EXPECT_EQ(r->propertyCaches[0].shape, o1->shape);
    EXPECT_EQ(Call(get, {BoxObject(o2)}), BoxInt32(2));  // same shape: a hit

    // The same shape can hold an accessor record in the slot: the hit path must not read it as data.
    o2->PutOwnProperty(InternAtom("x"), NewAccessorValue(Getter42, nullptr, "x", false), kAttrDefault);
    EXPECT_EQ(o2->shape, o1->shape);
    EXPECT_EQ(Call(get, {BoxObject(o2)}), BoxInt32(42));

    Assembler s(5);
    s.Aw(kOpLoadArg, 3, 0).LoadConst(4, BoxInt32(9)).Prop(kOpSetProp, 4, 3, "x").Return(4);
    CScriptRef* set = s.Function("set", 1);
    Call(set, {BoxObject(o1)});
    Call(set, {BoxObject(o1)});
    EXPECT_EQ(o1->GetPropertyByName("x"), BoxInt32(9));
    // A store must not overwrite the record as data through the cache: it goes to the setter.
    o2->PutOwnProperty(InternAtom("x"), NewAccessorValue(Getter42, SetterRecord, "x", false), kAttrDefault);
    gSetterSaw = kUndefined;
    Call(set, {BoxObject(o2)});
    EXPECT_TRUE(HoldsAccessorRecord(o2->GetPropertyByName("x")));
    EXPECT_EQ(gSetterSaw, BoxInt32(9));
}

TEST(Interpreter, CompareUsesTheEpsilon) {
    Assembler a(6);
    a.LoadConst(3, BoxDouble(0.1)).LoadConst(4, BoxDouble(0.2)).LoadConst(5, BoxDouble(0.3));
    a.Abc(kOpAdd, 3, 3, 4).Abc(kOpCmpEq, 3, 5).Abc(kOpFlagToBool, 3).Return(3);
    EXPECT_EQ(Call(a.Function()), kTrue);
}

// Whole numbers held as int32 compare exactly in every comparison, as the general routine has it.
TEST(Interpreter, Int32PairsCompareExactly) {
    const struct {
        Opcode op;
        int32_t x, y;
        bool result;
    } cases[] = {
        {kOpCmpLt, 1, 2, true},   {kOpCmpLt, 2, 2, false},  {kOpCmpLe, 2, 2, true},  {kOpCmpLe, 3, 2, false},
        {kOpCmpGt, 3, 2, true},   {kOpCmpGt, -5, 2, false}, {kOpCmpGe, 2, 2, true},  {kOpCmpGe, 1, 2, false},
        {kOpCmpEq, 7, 7, true},   {kOpCmpEq, 7, 8, false},  {kOpCmpNe, 7, 8, true},  {kOpCmpNe, 7, 7, false},
        {kOpCmpLt, INT32_MIN, INT32_MAX, true},             {kOpCmpEq, INT32_MIN, INT32_MIN, true},
    };
    for (const auto& c : cases) {
        Assembler a(6);
        a.LoadConst(3, BoxInt32(c.x)).LoadConst(4, BoxInt32(c.y)).Abc(c.op, 3, 4).Abc(kOpFlagToBool, 5).Return(5);
        EXPECT_EQ(Call(a.Function()), BoxBool(c.result)) << c.op << " " << c.x << " " << c.y;
    }
}

// A compare followed by a conditional jump branches exactly as the compare's flag says, for every
// compare and every kind of operand pair the fast paths and the general routine see.
TEST(Interpreter, CompareAndBranchFollowTheFlag) {
    const twval operands[] = {BoxDouble(1),          BoxDouble(2),          BoxDouble(1.0000001), BoxDouble(NAN),
                              BoxDouble(INFINITY),   BoxDouble(-INFINITY),  BoxDouble(-0.0),      BoxInt32(1),
                              BoxInt32(INT32_MIN),   BoxInt32(INT32_MAX),   BoxInt64(1),          BoxInt64(INT64_MAX),
                              BoxInt64(-(1ll << 60)), BoxCString("a"),      BoxCString("b"),      kUndefined};
    const Opcode compares[] = {kOpCmpLt, kOpCmpLe, kOpCmpGt, kOpCmpGe, kOpCmpEq, kOpCmpNe};
    for (Opcode op : compares) {
        for (twval x : operands) {
            for (twval y : operands) {
                // The flag on its own: the answer both branch forms must agree with.
                Assembler flag(6);
                flag.LoadConst(3, x).LoadConst(4, y).Abc(op, 3, 4).Abc(kOpFlagToBool, 5).Return(5);
                std::string expected;
                twval answer = kUndefined;
                expected = Raised([&] { answer = Call(flag.Function()); });
                for (Opcode jump : {kOpJumpIfFalse, kOpJumpIfTrue}) {
                    Assembler a(6);
                    a.LoadConst(3, x).LoadConst(4, y).Abc(op, 3, 4);
                    uint16_t taken = a.Jump(jump);
                    a.LoadConst(5, BoxBool(jump == kOpJumpIfFalse)).Return(5);
                    a.Patch(taken, a.Here());
                    a.LoadConst(5, BoxBool(jump != kOpJumpIfFalse)).Return(5);
                    twval got = kUndefined;
                    EXPECT_EQ(Raised([&] { got = Call(a.Function()); }), expected);
                    EXPECT_EQ(got, answer) << "opcode " << op << " jump " << jump << " operands " << x.bits << " "
                                           << y.bits;
                }
            }
        }
    }
    // Spot checks of the answers themselves: NaN is unordered and unequal, int64 and doubles
    // compare by value.
    auto flagOf = [](Opcode op, twval x, twval y) {
        Assembler a(6);
        a.LoadConst(3, x).LoadConst(4, y).Abc(op, 3, 4);
        uint16_t taken = a.Jump(kOpJumpIfTrue);
        a.LoadConst(5, kFalse).Return(5);
        a.Patch(taken, a.Here());
        a.LoadConst(5, kTrue).Return(5);
        return Call(a.Function());
    };
    EXPECT_EQ(flagOf(kOpCmpLt, BoxDouble(NAN), BoxDouble(1)), kFalse);
    EXPECT_EQ(flagOf(kOpCmpGe, BoxDouble(NAN), BoxDouble(NAN)), kFalse);
    EXPECT_EQ(flagOf(kOpCmpNe, BoxDouble(NAN), BoxDouble(NAN)), kTrue);
    EXPECT_EQ(flagOf(kOpCmpEq, BoxInt64(1), BoxDouble(1)), kTrue);
    EXPECT_EQ(flagOf(kOpCmpLt, BoxInt64(1), BoxDouble(2)), kTrue);
    EXPECT_EQ(flagOf(kOpCmpLt, BoxCString("a"), BoxCString("b")), kTrue);
    EXPECT_EQ(flagOf(kOpCmpGt, BoxInt32(INT32_MIN), BoxInt32(INT32_MAX)), kFalse);
}

// Strings, objects and the leaves an object may meet take quick answers in the compare
// instructions; each must be the general routine's answer, and raise where it raises.
TEST(Interpreter, CompareInstructionsAgreeWithTheGeneralRoutine) {
    VXArray* array = NewArrayFromValueList(nullptr, 0, 0);
    const twval operands[] = {BoxCString("ab"),
                              BoxCString("ab"),  // equal text in another string
                              BoxCString("abc"),
                              BoxCString("b"),
                              BoxCString(""),
                              BoxObject(NewEmptyObject()),
                              BoxObject(NewEmptyObject()),
                              BoxObject(NewNativeFunction(RecordArgs, 0, false, "f")),
                              BoxLeaf(array),
                              BoxObject(array->GetWrapper()),  // stands for the array
                              BoxInt64(5),
                              BoxDouble(1),
                              kUndefined};
    using Routine = bool (*)(twval, twval);
    const struct {
        Opcode op;
        Routine routine;
    } compares[] = {{kOpCmpLt, DoCmpLt}, {kOpCmpLe, DoCmpLe}, {kOpCmpGt, DoCmpGt},
                    {kOpCmpGe, DoCmpGe}, {kOpCmpEq, DoCmpEq}, {kOpCmpNe, DoCmpNe}};
    for (const auto& c : compares) {
        for (twval x : operands) {
            for (twval y : operands) {
                bool expected = false;
                const std::string raised = Raised([&] { expected = c.routine(x, y); });
                Assembler a(6);
                a.LoadConst(3, x).LoadConst(4, y).Abc(c.op, 3, 4).Abc(kOpFlagToBool, 5).Return(5);
                twval got = kUndefined;
                EXPECT_EQ(Raised([&] { got = Call(a.Function()); }), raised) << c.op << " " << x.bits << " " << y.bits;
                if (raised.empty()) {
                    EXPECT_EQ(got, BoxBool(expected)) << c.op << " " << x.bits << " " << y.bits;
                }
            }
        }
    }
}

// String + string makes the joined text, empty sides included, as the general routine does.
TEST(Interpreter, AddingStringsJoinsTheirText) {
    const char* texts[] = {"", "a", "text of some length that needs more than a few bytes"};
    for (const char* x : texts) {
        for (const char* y : texts) {
            Assembler a(6);
            a.LoadConst(3, BoxCString(x)).LoadConst(4, BoxCString(y)).Abc(kOpAdd, 5, 3, 4).Return(5);
            twval got = Call(a.Function());
            ASSERT_TRUE(ValueIsString(got));
            EXPECT_EQ(std::string(ValueCString(got)), std::string(x) + y);
            EXPECT_EQ(std::string(ValueCString(DoAdd(BoxCString(x), BoxCString(y)))), std::string(x) + y);
        }
    }
}

// A fused compare whose jump closes a loop is still a collection point of a safe frame: the loop
// below allocates on every pass and ends with the right count.
TEST(Interpreter, FusedBackwardJumpKeepsTheLoopRunning) {
    Assembler a(8);
    a.LoadConst(3, BoxDouble(0)).LoadConst(4, BoxDouble(1)).LoadConst(5, BoxDouble(1000));
    uint16_t loop = a.Here();
    a.Abc(kOpAdd, 3, 3, 4).LoadConst(6, BoxCString("a long enough text to be its own allocation"));
    a.Abc(kOpCmpLt, 3, 5);
    a.Jump(kOpJumpIfTrue, loop);
    a.Return(3);
    EXPECT_EQ(Call(a.Function()), BoxDouble(1000));
}

// Script-to-script calls: missing arguments read as undefined, extra ones are counted and
// readable, this reaches the callee as the general call path gives it, and the thread's current
// function comes back after a call that throws.
TEST(Interpreter, ScriptCallsMatchTheGeneralCallPath) {
    Assembler callee(6);
    callee.Aw(kOpLoadArg, 3, 1).Abc(kOpArgCount, 4).Abc(kOpStageArg3, 3, 4, 0);
    uint16_t pack = callee.Const(kUndefined);
    callee.CallConst(5, 0, pack).Return(5);
    FunctionRecord* calleeRecord = callee.Build("callee");
    CScriptRef* calleeFn = NewScriptFunction("callee", nullptr, 2, calleeRecord, kFunctionNoPrototype, 0);
    calleeRecord->constants[pack] = BoxObject(NewNativeFunction(RecordArgs, 0, false, "record"));

    struct {
        std::initializer_list<uint8_t> staged;
        twval secondArg;
        int32_t count;
    } cases[] = {{{}, kUndefined, 0}, {{6}, kUndefined, 1}, {{6, 7}, BoxInt32(8), 2}, {{6, 7, 6, 7}, BoxInt32(8), 4}};
    for (const auto& c : cases) {
        Assembler a(10);
        uint16_t fn = a.Const(BoxObject(calleeFn));
        a.LoadConst(6, BoxInt32(7)).LoadConst(7, BoxInt32(8));
        if (c.staged.size()) a.StageArgs(c.staged);
        a.CallConst(9, 0, fn).Return(9);
        gSeenArgc = -1;
        Call(a.Function("caller"));
        ASSERT_EQ(gSeenArgc, 3);
        EXPECT_EQ(gSeenArgs[0], c.secondArg) << c.count;
        EXPECT_EQ(gSeenArgs[1], BoxInt32(c.count));
        // An undefined this reaches a non-Kel script function as the global object.
        EXPECT_EQ(gSeenArgs[2], BoxObject(CurrentThread().globalObject)) << c.count;
    }

    // A primitive this becomes its wrapper object, as on the general path.
    Assembler wrap(6);
    uint16_t fn = wrap.Const(BoxObject(calleeFn));
    wrap.LoadConst(3, BoxDouble(5)).CallConst(4, 3, fn).Return(4);
    Call(wrap.Function("wrapper"));
    ASSERT_EQ(gSeenArgc, 3);
    EXPECT_TRUE(ValueIsObjectTag(gSeenArgs[2]));

    // A throwing callee leaves the current function as it found it.
    Assembler thrower(4);
    thrower.LoadConst(3, BoxCString("thrown")).Abc(kOpThrow, 3);
    CScriptRef* throwerFn = thrower.Function("thrower");
    Assembler outer(5);
    uint16_t t = outer.Const(BoxObject(throwerFn));
    outer.CallConst(4, 0, t).Return(4);
    VXObjectBase* before = CurrentThread().currentFunction;
    EXPECT_EQ(Raised([&] { Call(outer.Function("outer")); }), "thrown");
    EXPECT_EQ(CurrentThread().currentFunction, before);
    EXPECT_EQ(CurrentInterpreter().top, nullptr);
}

// A callee that returns its this, and a caller that calls it with the this in register 3.
struct ThisEcho {
    CScriptRef* callee;
    CScriptRef* caller;
    uint16_t thisConstant;
};
ThisEcho MakeThisEcho(uint32_t calleeFlags) {
    Assembler callee(4);
    callee.Return(0);
    ThisEcho echo{NewScriptFunction("echo", nullptr, 0, callee.Build("echo"), calleeFlags | kFunctionNoPrototype, 0),
                  nullptr, 0};
    Assembler caller(6);
    echo.thisConstant = caller.Const(kUndefined);
    uint16_t fn = caller.Const(BoxObject(echo.callee));
    caller.Aw(kOpLoadConst, 3, echo.thisConstant).CallConst(5, 3, fn).Return(5);
    FunctionRecord* record = caller.Build("caller");
    echo.caller = NewScriptFunction("caller", nullptr, 0, record, kFunctionNoPrototype, 0);
    return echo;
}

// How a call instruction enters a function is worked out at its first call and kept: later
// calls still give a script function the global object (the thread's current one) or a wrapper
// for a missing or primitive this, and a Kel function the this as it stands.
TEST(Interpreter, RepeatedCallsPassThisAsTheFirstCallDid) {
    VXObjectBase* object = VXObjectBase::Create();
    struct {
        uint32_t flags;
        twval self;
        const char* expected;  // "global", "same" or "wrapper"
    } cases[] = {
        {0, kUndefined, "global"},    {0, kNull, "global"},          {0, BoxObject(object), "same"},
        {0, BoxDouble(4), "wrapper"}, {kFunctionKel, kUndefined, "same"}, {kFunctionKel, kNull, "same"},
        {kFunctionKel, BoxObject(object), "same"}, {kFunctionKel, BoxDouble(4), "same"},
    };
    ThreadContext& t = CurrentThread();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + (c.flags ? " (Kel)" : ""));
        ThisEcho echo = MakeThisEcho(c.flags);
        static_cast<FunctionRecord*>(echo.caller->code)->constants[echo.thisConstant] = c.self;
        for (int round = 0; round < 3; round++) {
            // The last round runs under another global object.
            VXObjectBase* saved = t.globalObject;
            if (round == 2) t.globalObject = VXObjectBase::Create();
            const twval seen = Call(echo.caller);
            if (std::string(c.expected) == "global") {
                EXPECT_EQ(seen, BoxObject(t.globalObject)) << round;
            }
            if (std::string(c.expected) == "same") {
                EXPECT_EQ(seen, c.self) << round;
            }
            if (std::string(c.expected) == "wrapper") {
                EXPECT_TRUE(ValueIsObjectTag(seen)) << round;
                EXPECT_NE(seen, BoxObject(t.globalObject)) << round;
            }
            t.globalObject = saved;
        }
    }
}

twval ReturnsTwo(twval, twval, int32_t, twval*) { return BoxInt32(2); }

// A function object that comes to stand for a native function after call instructions have
// entered it directly is called as that native from then on, whichever way it was made to.
TEST(Interpreter, AFunctionThatComesToStandForANativeIsCalledAsIt) {
    for (const bool asLeaf : {true, false}) {
        SCOPED_TRACE(asLeaf ? "leaf" : "pointer");
        Assembler callee(4);
        callee.LoadConst(3, BoxInt32(1)).Return(3);
        CScriptRef* fn = callee.Function("callee");
        CScriptRef* native = NewNativeFunction(ReturnsTwo, 0, false, "two");
        Assembler caller(5);
        uint16_t k = caller.Const(BoxObject(fn));
        caller.Const(BoxObject(native));  // keeps it alive
        caller.CallConst(4, 0, k).Return(4);
        CScriptRef* callerFn = caller.Function("caller");
        EXPECT_EQ(Call(callerFn), BoxInt32(1));
        EXPECT_EQ(Call(callerFn), BoxInt32(1));

        if (asLeaf)
            fn->SetNativeLeaf(native);
        else
            fn->SetNativePointer(native);
        EXPECT_EQ(Call(callerFn), BoxInt32(2));
        fn->ClearNativeData();
        EXPECT_EQ(Call(callerFn), BoxInt32(1));
    }
}

size_t gDebugFramesSeen = 0;
twval RecordDebugFrames(twval, twval, int32_t, twval*) {
    gDebugFramesSeen = CurrentInterpreter().debugFrames.size();
    return kUndefined;
}
twval AttachDebugger(twval, twval, int32_t, twval*) {
    CreateDebuggerState();
    return kUndefined;
}

// A debugger attached while the fast loop runs gets the script functions called after that in
// its own loop, where its frame list and steps follow them; once it goes, calls run in place again.
TEST(Interpreter, CallsAfterADebuggerAttachesRunInTheDebugLoop) {
    Assembler callee(5);
    uint16_t record = callee.Const(BoxObject(NewNativeFunction(RecordDebugFrames, 0, false, "record")));
    callee.CallConst(3, 0, record).Return(3);
    CScriptRef* calleeFn = callee.Function("callee");

    Assembler caller(6);
    uint16_t attach = caller.Const(BoxObject(NewNativeFunction(AttachDebugger, 0, false, "attach")));
    uint16_t fn = caller.Const(BoxObject(calleeFn));
    caller.CallConst(4, 0, fn);  // entered in place
    caller.CallConst(4, 0, attach).CallConst(4, 0, fn).Return(4);
    CScriptRef* callerFn = caller.Function("caller");

    gDebugFramesSeen = 99;
    Call(callerFn);
    EXPECT_EQ(gDebugFramesSeen, 1u);  // the callee's own frame
    DestroyDebuggerState();
    EXPECT_EQ(CurrentInterpreter().directCallDepth, kMaxCallDepth);

    Assembler plain(5);
    uint16_t again = plain.Const(BoxObject(calleeFn));
    plain.CallConst(4, 0, again).Return(4);
    gDebugFramesSeen = 99;
    Call(plain.Function("plain"));
    EXPECT_EQ(gDebugFramesSeen, 0u);
}

TEST(Interpreter, SaveAndRestoreContext) {
    ThreadContext& t = CurrentThread();
    int32_t depth = t.nativeDepth;
    Assembler a(4);
    a.ContextSlots(1).Aw(kOpSaveContext, 0, 0).Abc(kOpArgCount, 3).Aw(kOpRestoreContext, 0, 0).Return(3);
    Call(a.Function());
    EXPECT_EQ(t.nativeDepth, depth);
}

// A loop of saves without restores stops at the limit instead of wrapping the depth count.
TEST(Interpreter, SavedContextsStopAtTheLimit) {
    ThreadContext& t = CurrentThread();
    const int32_t depth = t.nativeDepth;
    t.nativeDepth = kMaxNativeDepth - 1;
    Assembler a(4);
    a.ContextSlots(2).Aw(kOpSaveContext, 0, 0).Aw(kOpSaveContext, 0, 1).Abc(kOpArgCount, 3).Return(3);
    EXPECT_EQ(Raised([&] { Call(a.Function()); }), "too many saved contexts");
    t.nativeDepth = depth;
}

TEST(Interpreter, ClosuresCarryTheirEnvironment) {
    Assembler inner(4);
    inner.Abc(kOpLoadClosure, 3).Return(3);
    CScriptRef* innerFn = inner.Function("inner");
    Assembler outer(6);
    VXObjectBase* env = VXObjectBase::Create();
    outer.LoadConst(3, BoxObject(innerFn)).LoadConst(4, BoxObject(env)).Abc(kOpMakeClosure, 5, 3, 4).Return(5);
    twval closure = Call(outer.Function("outer"));
    ASSERT_TRUE(ValueIsFunction(closure));
    EXPECT_NE(closure, BoxObject(innerFn));
    EXPECT_EQ(InvokeFunction(kUndefined, closure, 0, nullptr), BoxObject(env));
}

TEST(Interpreter, StackTraceComesFromScriptFrames) {
    ThreadContext& t = CurrentThread();
    Assembler inner(4);
    inner.LoadConst(3, BoxCString("x")).Abc(kOpThrow, 3);
    CScriptRef* innerFn = inner.Function("inner");
    Assembler outer(5);
    uint16_t c = outer.Const(BoxObject(innerFn));
    outer.CallConst(3, 0, c).Return(3);
    t.stackFrames.clear();
    EXPECT_EQ(Raised([&] { Call(outer.Function("outer")); }), "x");
    EXPECT_EQ(ScriptStackTraceText(), "test.kel:1 in inner\ntest.kel:1 in outer\n");
}

// Element reads and writes through the instructions: the fast path over elements held in place
// must agree with the full routine on every case it does not take.
TEST(Interpreter, ArrayElementInstructions) {
    Assembler get(6);
    get.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Index(kOpGetIndex, 5, 0, 3, 4).Return(5);
    CScriptRef* read = get.Function("read", 2);
    Assembler set(6);
    set.Aw(kOpLoadArg, 3, 0).Aw(kOpLoadArg, 4, 1).Aw(kOpLoadArg, 5, 2).Index(kOpSetIndex, 5, 0, 3, 4);
    set.Abc(kOpReturnUndefined);
    CScriptRef* write = set.Function("write", 3);

    auto dense = [] {
        VXArray* a = VXArray::Create(3);
        for (int i = 0; i < 3; i++) a->Set(i, BoxDouble(10 + i));
        return a;
    };
    VXArray* holey = dense();
    holey->DeleteElement(1);
    VXArray* sparse = dense();
    sparse->ConvertToSparse();
    VXArray* sparseHoley = dense();
    sparseHoley->ConvertToSparse();
    sparseHoley->DeleteElement(1);

    struct Case {
        const char* what;
        VXArray* array;
        double index;
        const char* error;  // null: the element 10 + truncated index
    };
    const Case cases[] = {
        {"dense", dense(), 2, nullptr},
        {"fractional index", dense(), 1.5, nullptr},
        {"sparse", sparse, 2, nullptr},
        {"hole", holey, 1, "index out of range"},
        {"sparse hole", sparseHoley, 1, "index out of range"},
        {"past the end", dense(), 3, "index out of range"},
        {"negative", dense(), -1, "index out of range"},
    };
    for (const Case& c : cases) {
        const double whole = static_cast<double>(static_cast<int64_t>(c.index));
        if (c.error) {
            EXPECT_EQ(Raised([&] { Call(read, {BoxLeaf(c.array), BoxDouble(c.index)}); }), c.error) << c.what;
        } else {
            EXPECT_EQ(Call(read, {BoxLeaf(c.array), BoxDouble(c.index)}), BoxDouble(10 + whole)) << c.what;
        }
    }

    VXArray* a = dense();
    Call(write, {BoxLeaf(a), BoxDouble(1), BoxCString("in place")});
    Call(write, {BoxLeaf(a), BoxDouble(5), BoxCString("grown")});
    EXPECT_STREQ(ValueCString(a->Get(1)), "in place");
    EXPECT_EQ(a->Length(), 6u);
    EXPECT_STREQ(ValueCString(a->Get(5)), "grown");
    EXPECT_EQ(Call(read, {BoxLeaf(a), BoxDouble(0)}), BoxDouble(10));

    // Sparse storage: an entry rewritten in place, a hole filled, a read-only entry left alone.
    VXArray* s = dense();
    s->DeleteElement(1);
    s->DefineOwnElement(2, BoxDouble(12), kAttrLocked);
    ASSERT_TRUE(s->IsSparse());
    Call(write, {BoxLeaf(s), BoxDouble(0), BoxCString("in place")});
    Call(write, {BoxLeaf(s), BoxDouble(1), BoxCString("filled")});
    Call(write, {BoxLeaf(s), BoxDouble(2), BoxCString("refused")});
    EXPECT_STREQ(ValueCString(s->Get(0)), "in place");
    EXPECT_STREQ(ValueCString(s->Get(1)), "filled");
    EXPECT_EQ(s->Get(2), BoxDouble(12));
    EXPECT_EQ(Call(read, {BoxLeaf(s), BoxDouble(2)}), BoxDouble(12));
}

// ---- calls the loop runs without recursing ----

// descend(n) = n < 1 ? bottom() : descend(n - 1) + 1. With `holdObjects`, each frame also keeps a
// new object in a register across its call and reads the object's "v" (its n) on the way back:
// descend(n) is then 1 + 2 + ... + n.
CScriptRef* MakeDescent(twval bottom, bool holdObjects = false) {
    Assembler a(12);
    uint16_t self = a.Const(kUndefined);
    uint16_t bottomConst = a.Const(bottom);
    uint16_t make = a.Const(BoxObject(NewNativeFunction(
        [](twval, twval, int32_t, twval*) { return BoxObject(VXObjectBase::Create()); }, 0, false, "make")));
    a.Aw(kOpLoadArg, 3, 0).LoadConst(4, BoxDouble(1)).Abc(kOpCmpLt, 3, 4);
    uint16_t recurse = a.Jump(kOpJumpIfFalse);
    a.CallConst(5, 0, bottomConst).Return(5);
    a.Patch(recurse, a.Here());
    if (holdObjects) a.CallConst(9, 0, make).Prop(kOpSetProp, 3, 9, "v");
    a.Abc(kOpSub, 6, 3, 4).Abc(kOpStageArg1, 6).CallConst(7, 0, self).Abc(kOpAdd, 8, 7, 4);
    if (holdObjects) a.Prop(kOpGetProp, 10, 9, "v").Abc(kOpAdd, 8, 8, 10).Abc(kOpSub, 8, 8, 4);
    a.Return(8);
    FunctionRecord* r = a.Build("descend");
    CScriptRef* f = NewScriptFunction("descend", nullptr, 1, r, kFunctionNoPrototype, 0);
    r->constants[self] = BoxObject(f);
    return f;
}

twval ReturnsZero(twval, twval, int32_t, twval*) { return BoxDouble(0); }
twval RaisesBottom(twval, twval, int32_t, twval*) { RaiseError("bottom"); }
twval CollectsEverything(twval, twval, int32_t, twval*) {
    GCCollectFull();
    return BoxDouble(0);
}

// The register stack, frame list and current function as a call left them.
struct InterpreterSnapshot {
    InterpreterSnapshot()
        : chunk(CurrentInterpreter().chunk.data),
          used(CurrentInterpreter().chunk.used),
          retired(CurrentInterpreter().retired.size()),
          function(CurrentThread().currentFunction) {}
    void ExpectSame() const {
        const InterpreterState& s = CurrentInterpreter();
        EXPECT_EQ(s.chunk.data, chunk);
        EXPECT_EQ(s.chunk.used, used);
        EXPECT_EQ(s.retired.size(), retired);
        EXPECT_EQ(s.depth, 0);
        EXPECT_EQ(s.top, nullptr);
        EXPECT_EQ(CurrentThread().currentFunction, function);
    }
    twval* chunk;
    uint32_t used;
    size_t retired;
    VXObjectBase* function;
};

// A script calling a script function takes no native stack: 1,500 nested calls run where a few
// native activations would reach the stack floor.
TEST(Interpreter, DeepScriptRecursionTakesNoNativeStack) {
    CScriptRef* descend = MakeDescent(BoxObject(NewNativeFunction(ReturnsZero, 0, false, "zero")));
    Call(descend, {BoxDouble(1)});
    InterpreterSnapshot before;
    InterpreterState& s = CurrentInterpreter();
    const char* savedFloor = s.stackFloor;
    const bool savedKnown = s.stackFloorKnown;
    const char here = 0;
    s.stackFloor = &here - 48 * 1024;
    s.stackFloorKnown = true;
    twval result = kUndefined;
    std::string raised = Raised([&] { result = Call(descend, {BoxDouble(1500)}); });
    s.stackFloor = savedFloor;
    s.stackFloorKnown = savedKnown;
    EXPECT_EQ(raised, "<no error>");
    EXPECT_EQ(result, BoxDouble(1500));
    before.ExpectSame();  // the frames spanned several chunks and gave them all back
}

// A throw deep in nested calls reaches the innermost handler; the frames above it end and the
// register stack, frame list and current function are as before.
TEST(Interpreter, ExceptionsUnwindNestedCallsToTheRightHandler) {
    CScriptRef* throwing = MakeDescent(BoxObject(NewNativeFunction(RaisesBottom, 0, false, "raises")));
    // catches(n): try { return throwing(n); } catch (e) { return 7; }
    Assembler c(8);
    uint16_t target = c.Const(BoxObject(throwing));
    c.Aw(kOpLoadArg, 3, 0);
    uint16_t start = c.Here();
    c.Abc(kOpStageArg1, 3).CallConst(4, 0, target);
    uint16_t end = c.Here();
    c.Return(4);
    uint16_t handler = c.Here();
    c.LoadConst(5, BoxDouble(7)).Return(5);
    c.Handler(start, end, handler, 6);
    CScriptRef* catches = c.Function("catches", 1);
    // Caught in the middle of the stack: the catching frame then returns through 200 callers.
    CScriptRef* outer = MakeDescent(BoxObject(catches));
    Call(outer, {BoxDouble(1)});
    InterpreterSnapshot before;

    struct {
        CScriptRef* function;
        double depth;
        const char* raised;
        twval result;
    } cases[] = {
        {catches, 300, "<no error>", BoxDouble(7)},
        {outer, 200, "<no error>", BoxDouble(207)},
        {throwing, 300, "bottom", kUndefined},
    };
    for (const auto& k : cases) {
        twval result = kUndefined;
        EXPECT_EQ(Raised([&] { result = Call(k.function, {BoxDouble(k.depth)}); }), k.raised) << k.depth;
        EXPECT_EQ(result, k.result) << k.depth;
        before.ExpectSame();
    }
}

// The collector finds the registers of every frame of a nested call: each frame reads back the
// object it made before calling once the innermost one has run a full collection.
// Leaves a number in the registers of a big frame, where the next call's frames will sit.
void DirtyRegisters() {
    Assembler dirty(64);
    for (uint8_t r = 3; r < 64; r++) dirty.LoadConst(r, BoxDouble(42));
    dirty.Return(0);
    Call(dirty.Function("dirty"));
}

TEST(Interpreter, RegistersAPathReadsBeforeWritingStartUndefined) {
    // A frame fills only the registers that some path reads before writing them; each function
    // here writes register 6 before its read in code order, but some path reaches the read first.
    struct Case {
        const char* name;
        std::function<CScriptRef*()> make;
        twval argument;
        twval expected;
    };
    auto skipped = [] {
        // if (arg) r6 = 5; return r6
        Assembler a(8);
        a.Aw(kOpLoadArg, 4, 0).Abc(kOpTest, 4);
        uint16_t skip = a.Jump(kOpJumpIfFalse);
        a.LoadConst(6, BoxDouble(5));
        a.Patch(skip, a.Here());
        a.Return(6);
        return a.Function("skipped", 1);
    };
    auto loop = [] {
        // Enters the loop below its first write: r7 = r6 reads undefined on the first pass.
        Assembler a(10);
        a.Aw(kOpLoadArg, 5, 0).LoadConst(4, BoxDouble(0)).LoadConst(8, BoxDouble(1));
        uint16_t enter = a.Jump(kOpJump);
        uint16_t body = a.Here();
        a.LoadConst(6, BoxDouble(5));
        a.Patch(enter, a.Here());
        a.Move(7, 6).Abc(kOpAdd, 4, 4, 8).Abc(kOpCmpLt, 4, 5);
        a.Jump(kOpJumpIfTrue, body);
        a.Return(7);
        return a.Function("loop", 1);
    };
    auto handler = [] {
        // The write after the throw never runs; the handler reads the register.
        Assembler a(8);
        a.LoadConst(3, BoxCString("boom"));
        uint16_t start = a.Here();
        a.Abc(kOpThrow, 3).LoadConst(6, BoxDouble(5));
        uint16_t end = a.Here();
        a.Return(6);
        a.Handler(start, end, end, 0xFFFF);
        return a.Function("handler", 0);
    };
    const Case cases[] = {
        {"skipped write", skipped, kFalse, kUndefined},
        {"taken write", skipped, kTrue, BoxDouble(5)},
        {"loop, one pass", loop, BoxDouble(1), kUndefined},
        {"loop, two passes", loop, BoxDouble(2), BoxDouble(5)},
        {"handler", handler, kUndefined, kUndefined},
    };
    for (const Case& c : cases) {
        CScriptRef* f = c.make();
        DirtyRegisters();
        EXPECT_EQ(Call(f, {c.argument}), c.expected) << c.name;
        // The same through a call instruction, whose frame sits in the register chunk.
        Assembler caller(6);
        uint16_t callee = caller.Const(BoxObject(f));
        caller.LoadConst(3, c.argument).Abc(kOpStageArg1, 3).CallConst(4, 0, callee).Return(4);
        CScriptRef* viaCall = caller.Function("caller");
        Call(viaCall);
        DirtyRegisters();
        EXPECT_EQ(Call(viaCall), c.expected) << c.name << " (called from script)";
    }
}

// However many registers a frame must fill (one, two, a few, more than the staging area holds),
// every one that a path reads before writing starts undefined.
TEST(Interpreter, FramesFillEveryRegisterReadBeforeWritten) {
    twval record = BoxObject(NewNativeFunction(RecordArgs, 0, false, "record"));
    for (uint8_t count : {1, 2, 3, 5, 12}) {
        // if (arg) r5.. = 0, 1, ...; record(r5, ...)
        Assembler a(20);
        uint16_t recordConst = a.Const(record);
        a.Aw(kOpLoadArg, 4, 0).Abc(kOpTest, 4);
        uint16_t skip = a.Jump(kOpJumpIfFalse);
        for (uint8_t i = 0; i < count; i++) a.LoadConst(5 + i, BoxDouble(i));
        a.Patch(skip, a.Here());
        switch (count) {
            case 1: a.Abc(kOpStageArg1, 5); break;
            case 2: a.Abc(kOpStageArg2, 5, 6); break;
            case 3: a.Abc(kOpStageArg3, 5, 6, 7); break;
            case 5: a.StageArgs({5, 6, 7, 8, 9}); break;
            default: a.StageArgs({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}); break;
        }
        a.CallConst(19, 0, recordConst).Return(19);
        CScriptRef* f = a.Function("reads", 1);
        Assembler caller(6);
        uint16_t callee = caller.Const(BoxObject(f));
        caller.LoadConst(3, kFalse).Abc(kOpStageArg1, 3).CallConst(4, 0, callee).Return(4);
        CScriptRef* viaCall = caller.Function("caller");
        for (bool fromScript : {false, true}) {
            for (bool written : {false, true}) {
                if (fromScript && written) continue;  // the caller passes false
                DirtyRegisters();
                gSeenArgc = -1;
                if (fromScript)
                    Call(viaCall);
                else
                    Call(f, {written ? kTrue : kFalse});
                ASSERT_EQ(gSeenArgc, count);
                for (uint8_t i = 0; i < count; i++)
                    EXPECT_EQ(gSeenArgs[i], written ? BoxDouble(i) : kUndefined)
                        << int(count) << " registers, register " << 5 + i << (fromScript ? " (called from script)" : "");
            }
        }
    }
}

// Registers that a frame has not written yet hold what earlier frames left there, which may name
// objects that nothing holds any more; a collection while they sit there must not reach objects an
// earlier collection freed.
TEST(Interpreter, CollectionsSkipWhatReturnedFramesLeftBehind) {
    twval make = BoxObject(NewNativeFunction(
        [](twval, twval, int32_t, twval*) { return BoxObject(VXObjectBase::Create()); }, 0, false, "make"));
    twval collect = BoxObject(NewNativeFunction(CollectsEverything, 0, false, "collect"));
    Assembler fill(40);
    uint16_t makeConst = fill.Const(make);
    for (uint8_t r = 3; r < 40; r++) fill.CallConst(r, 0, makeConst);
    fill.Return(0);
    Assembler outer(4);
    uint16_t fillConst = outer.Const(BoxObject(fill.Function("fill")));
    outer.CallConst(3, 0, fillConst).Return(0);
    // Collects while its registers 4 to 98, over the frames of outer and fill, are unwritten.
    Assembler late(100);
    uint16_t collectLate = late.Const(collect);
    late.CallConst(3, 0, collectLate).LoadConst(99, BoxDouble(1)).Return(99);
    Assembler driver(8);
    uint16_t outerConst = driver.Const(BoxObject(outer.Function("outer")));
    uint16_t collectConst = driver.Const(collect);
    uint16_t lateConst = driver.Const(BoxObject(late.Function("late")));
    driver.CallConst(3, 0, outerConst).CallConst(4, 0, collectConst).CallConst(5, 0, lateConst).Return(5);
    CScriptRef* run = driver.Function("driver");
    for (int i = 0; i < 3; i++) EXPECT_EQ(Call(run), BoxDouble(1));
}

TEST(Interpreter, CollectionsInsideNestedCallsKeepEveryFramesRegisters) {
    CScriptRef* descend =
        MakeDescent(BoxObject(NewNativeFunction(CollectsEverything, 0, false, "collect")), true);
    EXPECT_EQ(Call(descend, {BoxDouble(200)}), BoxDouble(200 * 201 / 2));
}

}  // namespace
