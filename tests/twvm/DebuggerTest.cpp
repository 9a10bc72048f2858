/*
 * Runs small assembled script functions under a debugger state and checks where they stop, what
 * each stop reports and what the code words hold afterwards. A test sets breakpoints or requests
 * on the fixture's state and calls a script; a stop reaches FakeListener, which records it in the
 * shared Session and lets the test's onStop choose how to resume. The script call returns once the
 * stop is resumed, and the assertions then read the Session. Functions are assembled before their
 * breakpoints are set, because SetBreakpoint refuses a file with no loaded code. The last test
 * does the same with a compiled program loaded from the test data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Assembler.h"
#include "Thrown.h"
#include "base/Log.h"
#include "twvm/Debugger.h"
#include "twvm/Function.h"
#include "twvm/FunctionRecord.h"
#include "twvm/Heap.h"
#include "twvm/Interpreter.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/TwirLoader.h"

using namespace tw;
using tw::test::Assembler;
using tw::test::Raised;

namespace {

twval Call(CScriptRef* f, std::initializer_list<twval> args = {}) {
    // The arguments stay in a local vector for the whole call; with none, the count passed is 0
    // and data() may be null.
    std::vector<twval> v(args);
    return InvokeFunction(kUndefined, BoxObject(f), static_cast<int32_t>(v.size()), v.data());
}

// A copy taken at the moment of the stop, so a test can check it after the script has run on and
// its frames are gone.
struct Stop {
    // Innermost frame first: for a stop inside a callee, stack[0] is the callee and stack[1] its
    // caller.
    std::vector<DebugFrame> stack;
    // Is 0 when a step or a pause request caused the stop instead of a breakpoint.
    uint16_t breakpoint;
};

// What the fake connection saw, and what it does: `onStop` runs in the first Service of each stop
// (the default continues), `onService` in every Service.
struct Session {
    std::vector<Stop> stops;
    int services = 0;
    int waits = 0;
    // Raised by Stopped and lowered by the first Service after it, so onStop runs once per stop
    // however often the stop is serviced.
    bool stopPending = false;
    // The second argument is the index into `stops`, which lets a handler step at stop 0 and
    // continue at stop 1.
    std::function<void(DebuggerThreadState&, size_t stop)> onStop;
    std::function<void(DebuggerThreadState&)> onService;
};

// Keeps a reference to the Session because the state takes ownership of the listener, while the
// test still needs to read the results.
class FakeListener : public DebuggerInterface {
public:
    explicit FakeListener(Session& session) : session_(session) {}

    // Records but does not resume; the decision is left to the Service call that follows.
    void Stopped(DebuggerThreadState& state) override {
        session_.stops.push_back(Stop{state.Stack(), state.StopBreakpointId()});
        session_.stopPending = true;
    }
    void Service(DebuggerThreadState& state) override {
        session_.services++;
        // Comes before the pending check, so it also runs for polls where no script has stopped;
        // the held-start test resumes from here.
        if (session_.onService) session_.onService(state);
        if (!session_.stopPending) return;
        // Lowered before the handler runs. A handler that returns without resuming is not called
        // again for the same stop; Wait then ends it.
        session_.stopPending = false;
        if (session_.onStop)
            session_.onStop(state, session_.stops.size() - 1);
        else
            state.Continue();
    }
    // The count covers the whole test, not one stop, so from the 1001st wait on each wait resumes
    // at once.
    void Wait(DebuggerThreadState& state) override {
        // A test that forgets to resume fails instead of hanging.
        if (++session_.waits > 1000) state.Continue();
    }

private:
    Session& session_;
};

// Gives each test its own debugger state and Session, so breakpoints, patched words and recorded
// stops do not carry over to the next test.
class Debugger : public ::testing::Test {
protected:
    void SetUp() override {
        state = &CreateDebuggerState();
        state->SetListener(std::make_unique<FakeListener>(session));
    }
    // Also reached when a test has already destroyed its state or let a detach finish, so the call
    // is made with no state left in those cases.
    void TearDown() override { DestroyDebuggerState(); }

    // Outlives the listener that refers to it: TearDown destroys the state before the fixture's
    // members go.
    Session session;
    // Borrowed, not owned. Tests that destroy the state, or poll after detaching it, stop using
    // this pointer from there on.
    DebuggerThreadState* state = nullptr;
};

void ExpectFrame(const DebugFrame& frame, const char* function, const char* file, int32_t line) {
    // EXPECT rather than ASSERT, so a wrong frame reports its function, file and line together.
    EXPECT_EQ(frame.function, function);
    EXPECT_EQ(frame.file, file);
    EXPECT_EQ(frame.line, line);
}

// line 1: r3 = an object with x = 7; line 2: r4 = r3.x (three words); line 3: return r4
CScriptRef* PropertyReader(const char* file) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("x", BoxDouble(7));
    Assembler a(6);
    a.File(file);
    a.Line(1).LoadConst(3, BoxObject(o));
    // The LoadConst before it takes one word, so this instruction starts at code[1], the word the
    // patching tests compare.
    a.Line(2).Prop(kOpGetProp, 4, 3, "x");
    a.Line(3).Return(4);
    return a.Function("reader");
}

// callee: line 10: r3 = 2; line 11: return r3
CScriptRef* Two(const char* file) {
    // Its lines start at 10 so they do not overlap the caller's 1 to 4: both functions carry the
    // same file name, and a line then picks out one of them.
    Assembler a(4);
    a.File(file);
    a.Line(10).LoadConst(3, BoxDouble(2));
    a.Line(11).Return(3);
    return a.Function("two");
}

// caller: line 1: r3 = 1; line 2: r4 = callee(); line 3: r5 = r3 + r4; line 4: return r5
CScriptRef* Caller(const char* file, CScriptRef* callee) {
    Assembler a(6);
    a.File(file);
    uint16_t fn = a.Const(BoxObject(callee));
    a.Line(1).LoadConst(3, BoxDouble(1));
    a.Line(2).CallConst(4, 0, fn);
    a.Line(3).Abc(kOpAdd, 5, 3, 4);
    a.Line(4).Return(5);
    return a.Function("caller");
}

// The result 7 shows that the displaced property read still had its operand words after the stop,
// and that execution went on behind all three words.
TEST_F(Debugger, BreakpointOnAThreeWordInstructionStopsAndRunsTheDisplacedInstruction) {
    CScriptRef* reader = PropertyReader("three.kel");
    BreakpointResult bp = state->SetBreakpoint("three.kel", 2);
    ASSERT_GT(bp.id, 0) << bp.error;
    EXPECT_EQ(Call(reader), BoxDouble(7));
    EXPECT_EQ(Call(reader), BoxDouble(7));  // the breakpoint stays
    ASSERT_EQ(session.stops.size(), 2u);
    EXPECT_EQ(session.stops[0].breakpoint, bp.id);
    ASSERT_EQ(session.stops[0].stack.size(), 1u);
    ExpectFrame(session.stops[0].stack[0], "reader", "three.kel", 2);
}

TEST_F(Debugger, BreakpointOnAStageArgsRunsItFromTheSavedWords) {
    Assembler pick(8);
    // Arguments count from 0, so 4 is the fifth one.
    pick.Aw(kOpLoadArg, 3, 4).Return(3);
    CScriptRef* fifth = pick.Function("fifth", 5);
    Assembler a(10);
    a.File("stage.kel");
    uint16_t fn = a.Const(BoxObject(fifth));
    a.Line(1);
    // Fills r3 to r7 with 10 to 14, so the fifth argument is 14 and a wrong or lost argument shows
    // in the result.
    for (uint8_t i = 0; i < 5; i++) a.LoadConst(3 + i, BoxInt32(10 + i));
    a.Line(2).StageArgs({3, 4, 5, 6, 7});  // two words
    a.Line(3).CallConst(8, 0, fn).Return(8);
    CScriptRef* f = a.Function("stage");
    BreakpointResult bp = state->SetBreakpoint("stage.kel", 2);
    ASSERT_GT(bp.id, 0) << bp.error;
    EXPECT_EQ(Call(f), BoxInt32(14));
    ASSERT_EQ(session.stops.size(), 1u);
    ExpectFrame(session.stops[0].stack[0], "stage", "stage.kel", 2);
}

TEST_F(Debugger, ABreakpointRemovedWhileStoppedRunsTheRestoredInstruction) {
    CScriptRef* reader = PropertyReader("removed.kel");
    auto* record = static_cast<FunctionRecord*>(reader->code);
    // Read before the breakpoint is set, as the word to compare with once it is removed.
    const uint32_t original = record->code[1];
    BreakpointResult bp = state->SetBreakpoint("removed.kel", 2);
    ASSERT_GT(bp.id, 0);
    // Setting a breakpoint rewrites the first word of the line's instruction in the function's own
    // code.
    EXPECT_NE(record->code[1], original);
    session.onStop = [&](DebuggerThreadState& s, size_t) {
        EXPECT_TRUE(s.RemoveBreakpoint(bp.id));
        // The id is used up by the first removal, so a second one reports false.
        EXPECT_FALSE(s.RemoveBreakpoint(bp.id));
        s.Continue();
    };
    // The function is still stopped on the patched word when it is restored, so resuming has to
    // run the original instruction there.
    EXPECT_EQ(Call(reader), BoxDouble(7));
    EXPECT_EQ(record->code[1], original);
    EXPECT_EQ(Call(reader), BoxDouble(7));
    EXPECT_EQ(session.stops.size(), 1u);
}

// The caller runs its call from the breakpoint's saved words; clearing every breakpoint while stopped
// in the callee must leave those words for the caller to finish with.
TEST_F(Debugger, BreakpointsClearedWhileStoppedInACalleeOfADisplacedCall) {
    CScriptRef* caller = Caller("cleared.kel", Two("cleared.kel"));
    ASSERT_GT(state->SetBreakpoint("cleared.kel", 2).id, 0);
    ASSERT_GT(state->SetBreakpoint("cleared.kel", 10).id, 0);
    session.onStop = [&](DebuggerThreadState& s, size_t stop) {
        if (stop == 1) s.ClearBreakpoints();
        s.Continue();
    };
    EXPECT_EQ(Call(caller), BoxDouble(3));
    EXPECT_EQ(state->BreakpointCount(), 0u);
    ASSERT_EQ(session.stops.size(), 2u);
    ASSERT_EQ(session.stops[1].stack.size(), 2u);
    ExpectFrame(session.stops[1].stack[0], "two", "cleared.kel", 10);
    ExpectFrame(session.stops[1].stack[1], "caller", "cleared.kel", 2);
    // A second run over the restored code gives the same sum and adds no stop.
    EXPECT_EQ(Call(caller), BoxDouble(3));
    EXPECT_EQ(session.stops.size(), 2u);
}

// Each case stops at the caller's call (or in the callee), takes one step and records the next stop.
TEST_F(Debugger, Steps) {
    struct Case {
        // Differs for each case, because functions from earlier cases may still be loaded and
        // would match a shared name.
        const char* file;
        int32_t breakpointLine;
        void (DebuggerThreadState::*step)();
        const char* function;
        int32_t line;
        // Stack size at the second stop: 1 in the caller, 2 in the callee.
        size_t depth;
    };
    const Case cases[] = {
        {"over.kel", 2, &DebuggerThreadState::StepOver, "caller", 3, 1},      // no stop in the callee
        {"into.kel", 2, &DebuggerThreadState::StepInto, "two", 10, 2},        // the callee's first line
        {"out.kel", 10, &DebuggerThreadState::StepOut, "caller", 2, 1},       // back at the call
        {"overret.kel", 11, &DebuggerThreadState::StepOver, "caller", 2, 1},  // over a return
    };
    for (const Case& c : cases) {
        Session& s = session;
        // Makes stop indexes start at 0 again, which the handler below depends on.
        s.stops.clear();
        CScriptRef* caller = Caller(c.file, Two(c.file));
        BreakpointResult bp = state->SetBreakpoint(c.file, c.breakpointLine);
        ASSERT_GT(bp.id, 0) << c.file;
        // Holds the loop's case by reference; the next turn replaces it before another script
        // runs.
        s.onStop = [&](DebuggerThreadState& st, size_t stop) {
            if (stop == 0)
                (st.*c.step)();
            else
                st.Continue();
        };
        EXPECT_EQ(Call(caller), BoxDouble(3)) << c.file;
        ASSERT_EQ(s.stops.size(), 2u) << c.file;
        // Zero proves that the step caused this stop and not the breakpoint that caused the first.
        EXPECT_EQ(s.stops[1].breakpoint, 0) << c.file;
        ASSERT_EQ(s.stops[1].stack.size(), c.depth) << c.file;
        ExpectFrame(s.stops[1].stack[0], c.function, c.file, c.line);
        // Takes this case's breakpoint out before the next case sets its own.
        state->ClearBreakpoints();
    }
}

// The caller runs its call from the breakpoint's saved words; stepping out of the callee still shows
// the caller at the call.
TEST_F(Debugger, StepOutToACallerStoppedAtTheSameCall) {
    CScriptRef* caller = Caller("outcall.kel", Two("outcall.kel"));
    ASSERT_GT(state->SetBreakpoint("outcall.kel", 2).id, 0);
    ASSERT_GT(state->SetBreakpoint("outcall.kel", 10).id, 0);
    session.onStop = [&](DebuggerThreadState& s, size_t stop) {
        if (stop == 1)
            s.StepOut();
        else
            s.Continue();
    };
    EXPECT_EQ(Call(caller), BoxDouble(3));
    ASSERT_EQ(session.stops.size(), 3u);
    ASSERT_EQ(session.stops[2].stack.size(), 1u);
    ExpectFrame(session.stops[2].stack[0], "caller", "outcall.kel", 2);
}

TEST_F(Debugger, StepOutOfTheOutermostFrameStopsAtTheNextInstructionAnywhere) {
    CScriptRef* caller = Caller("outer.kel", Two("outer.kel"));
    Assembler next(4);
    next.File("outer.kel").Line(20).LoadConst(3, BoxDouble(5)).Return(3);
    CScriptRef* later = next.Function("later");
    ASSERT_GT(state->SetBreakpoint("outer.kel", 3).id, 0);
    // The caller has no script frame above it, so the step cannot end within this call and stays
    // in force after it returns.
    session.onStop = [&](DebuggerThreadState& s, size_t stop) {
        if (stop == 0)
            s.StepOut();
        else
            s.Continue();
    };
    EXPECT_EQ(Call(caller), BoxDouble(3));
    EXPECT_EQ(session.stops.size(), 1u);
    EXPECT_EQ(Call(later), BoxDouble(5));
    ASSERT_EQ(session.stops.size(), 2u);
    ASSERT_EQ(session.stops[1].stack.size(), 1u);
    ExpectFrame(session.stops[1].stack[0], "later", "outer.kel", 20);
}

// Stepping over line 2 would run on through its handler, which is on line 2 too; the exception
// makes the next instruction stop.
TEST_F(Debugger, AnExceptionWhileSteppingStops) {
    Assembler a(6);
    a.File("throw.kel");
    a.Line(1).LoadConst(4, BoxDouble(1));
    a.Line(2).LoadConst(3, BoxCString("boom"));
    // Here() is read before the throw is assembled and again before the handler, so the two
    // positions enclose just the throw.
    uint16_t throwAt = a.Here();
    a.Abc(kOpThrow, 3);
    uint16_t handler = a.Here();
    a.Move(5, 3);
    a.Line(3).Return(5);
    a.Handler(throwAt, handler, handler, 0xFFFF);
    CScriptRef* f = a.Function("thrower");
    ASSERT_GT(state->SetBreakpoint("throw.kel", 2).id, 0);
    session.onStop = [&](DebuggerThreadState& s, size_t stop) {
        if (stop == 0)
            s.StepOver();
        else
            s.Continue();
    };
    EXPECT_EQ(tw::test::ThrownText(Call(f)), "boom");
    ASSERT_EQ(session.stops.size(), 2u);
    ExpectFrame(session.stops[1].stack[0], "thrower", "throw.kel", 2);
}

TEST_F(Debugger, ADetachedStateIgnoresBreakpointsAndIsGoneAfterTheNextService) {
    CScriptRef* reader = PropertyReader("detached.kel");
    auto* record = static_cast<FunctionRecord*>(reader->code);
    const uint32_t original = record->code[1];
    ASSERT_GT(state->SetBreakpoint("detached.kel", 2).id, 0);
    state->Detach();
    // Detaching leaves the patched word in the code, so this call still meets the breakpoint; it
    // must run the displaced instruction without a stop.
    EXPECT_EQ(Call(reader), BoxDouble(7));
    EXPECT_TRUE(session.stops.empty());
    EXPECT_NE(record->code[1], original);
    // The poll finishes the detach: it removes the state and puts the original words back.
    PollScriptDebugger();
    EXPECT_EQ(CurrentDebugger(), nullptr);
    // The listener was not serviced by the detached call or by the poll that ended the state.
    EXPECT_EQ(session.services, 0);
    EXPECT_EQ(record->code[1], original);
    EXPECT_EQ(Call(reader), BoxDouble(7));
}

// Nothing could resume a stop without a listener, and a client that detaches while stopped
// resumes the scripts.
TEST_F(Debugger, NoListenerOrADetachWhileStoppedResumes) {
    CScriptRef* reader = PropertyReader("resumes.kel");
    ASSERT_GT(state->SetBreakpoint("resumes.kel", 2).id, 0);
    // Detaches without calling Continue, so the script can go on only if detaching itself resumes
    // it.
    session.onStop = [&](DebuggerThreadState& s, size_t) { s.Detach(); };
    EXPECT_EQ(Call(reader), BoxDouble(7));
    EXPECT_EQ(session.stops.size(), 1u);
    // Zero waits show that the detach took effect within the first Service of the stop.
    EXPECT_EQ(session.waits, 0);
    EXPECT_FALSE(state->Paused());

    // A state that never gets a listener. Neither the held start at the poll nor the breakpoint
    // may block, since nobody could call Continue.
    DebuggerThreadState& bare = CreateDebuggerState();
    ASSERT_GT(bare.SetBreakpoint("resumes.kel", 2).id, 0);
    bare.HoldStart();
    PollScriptDebugger();
    EXPECT_EQ(Call(reader), BoxDouble(7));
}

TEST_F(Debugger, DestroyingTheStateRestoresPatchedCode) {
    CScriptRef* reader = PropertyReader("destroyed.kel");
    ASSERT_GT(state->SetBreakpoint("destroyed.kel", 2).id, 0);
    // The breakpoint is still set at this point, so the call below works only if destroying the
    // state also restores the code.
    DestroyDebuggerState();
    EXPECT_EQ(Call(reader), BoxDouble(7));  // not "breakpoint reached without a debugger"
}

TEST_F(Debugger, ABreakpointWordWithoutARecordRaises) {
    Assembler a(3);
    // Writes the breakpoint instruction straight into the code with id 999. SetBreakpoint did not
    // create it, so there is no displaced instruction to run after the stop.
    a.Aw(kOpBreakpoint, 0, 999).Abc(kOpReturnUndefined);
    CScriptRef* f = a.Function();
    EXPECT_EQ(Raised([&] { Call(f); }), "breakpoint 999 has no record");
    ASSERT_EQ(session.stops.size(), 1u);  // it stopped first, as every breakpoint word does
}

TEST_F(Debugger, PauseLogsWhereItStoppedAtLevelFive) {
    // The logger writes into a temporary file, which is removed when it is closed, so the exact
    // output can be read back.
    std::FILE* file = std::tmpfile();
    auto logger = std::make_shared<log::Logger>(
        "", std::vector<std::shared_ptr<log::Sink>>{std::make_shared<log::ConsoleSinkBase>(file)});
    // The message is logged at this level of detail, so the logger has to let it through.
    logger->SetLevel(log::kDetail);
    std::shared_ptr<log::Logger> saved = log::GetLoggerRegistry().defaultLogger;
    log::GetLoggerRegistry().defaultLogger = logger;
    CScriptRef* reader = PropertyReader("logged.kel");
    ASSERT_GT(state->SetBreakpoint("logged.kel", 2).id, 0);
    Call(reader);
    // The old logger goes back before the file is read and closed, so later messages do not go to
    // a closed file.
    log::GetLoggerRegistry().defaultLogger = saved;
    // The expected line has 39 bytes; reading up to 256 also catches text logged in excess of it.
    std::string text(256, '\0');
    // A stream that was written to must be repositioned before it is read.
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    EXPECT_EQ(text, "Debugger stopped in 'reader' at line 2\n");
}

// An object whose destructor sets a flag, which lets the test see exactly when the collector frees
// it.
class DebuggerProbe : public TaggedInherit<DebuggerProbe, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "DebuggerProbe";
    explicit DebuggerProbe(bool* freed) : freed_(freed) {}
    ~DebuggerProbe() override { *freed_ = true; }

private:
    // Points at a local of the test, which forces a collection before that local goes out of
    // scope.
    bool* freed_;
};

TEST_F(Debugger, KeptValuesStayRootsUntilThePauseEnds) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("x", BoxDouble(7));
    std::string accents;
    // Each turn adds one two-byte character, giving 6000 bytes in which each odd offset falls
    // inside a character.
    for (int i = 0; i < 3000; i++) accents += "\xC3\xA9";
    Assembler a(7);
    // Names four registers, which is why four variables are listed for the frame.
    a.File("kept.kel").Name(3, "count").Name(4, "thing").Name(5, "long").Name(6, "accents");
    a.Line(1).LoadConst(3, BoxInt32(3)).LoadConst(4, BoxObject(o)).LoadConst(5, BoxStdString(std::string(5000, 'x')));
    a.LoadConst(6, BoxStdString(std::string(accents)));
    a.Line(2).Return(3);
    CScriptRef* f = a.Function("kept");
    ASSERT_GT(state->SetBreakpoint("kept.kel", 2).id, 0);

    bool freed = false;
    uint32_t probeHandle = 0;
    // A failed ASSERT leaves this lambda without reaching Continue; the limit in
    // FakeListener::Wait then resumes the script.
    session.onStop = [&](DebuggerThreadState& s, size_t) {
        std::vector<DebugVariable> none;
        std::vector<DebugVariable> variables;
        ASSERT_TRUE(s.FrameVariables(0, &variables));
        // The stack holds one frame, so index 1 is out of range and the call reports false.
        EXPECT_FALSE(s.FrameVariables(1, &variables));
        // Fetched again because the failed call was handed the same vector.
        ASSERT_TRUE(s.FrameVariables(0, &variables));
        ASSERT_EQ(variables.size(), 4u);
        // Long texts are listed cut short, on a character boundary, and read whole through a handle.
        EXPECT_EQ(variables[2].value, "\"" + std::string(4095, 'x'));
        // Lengths count bytes including both quotes, 5000 + 2, although the listed value stops
        // after 4096 bytes.
        EXPECT_EQ(variables[2].length, 5002u);
        // `handle` opens an object's properties and `textHandle` a long text; 0 means there is
        // nothing to open.
        EXPECT_EQ(variables[2].handle, 0u);
        ASSERT_NE(variables[2].textHandle, 0u);
        // A cut at 4096 bytes would keep the quote and 4095 bytes, splitting a character, so it
        // backs up to 4094 bytes of text, or 2047 characters.
        EXPECT_EQ(variables[3].value, "\"" + accents.substr(0, 4094));
        EXPECT_EQ(variables[3].length, 6002u);
        std::string piece;
        uint64_t length = 0;
        ASSERT_TRUE(s.ValueText(variables[2].textHandle, 0, 1 << 20, &piece, &length));
        EXPECT_EQ(piece, "\"" + std::string(5000, 'x') + "\"");
        EXPECT_EQ(length, 5002u);
        // Offsets count the opening quote, so 4001 is byte 4000 of the text, and 1000 bytes from
        // there are 500 whole characters.
        ASSERT_TRUE(s.ValueText(variables[3].textHandle, 4001, 1000, &piece, &length));
        EXPECT_EQ(piece, accents.substr(4000, 1000));  // whole characters after the opening quote
        // Three bytes are left from here, the last character and the closing quote, so the piece
        // is shorter than the 1000 asked for.
        ASSERT_TRUE(s.ValueText(variables[3].textHandle, 5999, 1000, &piece, &length));
        EXPECT_EQ(piece, accents.substr(5998) + "\"");
        // A text handle is not accepted as an object handle, and the next check shows that an
        // unknown handle is refused too.
        EXPECT_FALSE(s.ObjectProperties(variables[2].textHandle, &none));
        EXPECT_FALSE(s.ValueText(999, 0, 10, &piece, &length));
        for (const DebugVariable& v : {variables[0], variables[1]}) EXPECT_EQ(v.textHandle, 0u);
        EXPECT_EQ(variables[0].name, "count");
        EXPECT_EQ(variables[0].value, "3");
        EXPECT_EQ(variables[0].handle, 0u);
        EXPECT_EQ(variables[1].name, "thing");
        ASSERT_NE(variables[1].handle, 0u);
        std::vector<DebugVariable> properties;
        ASSERT_TRUE(s.ObjectProperties(variables[1].handle, &properties));
        ASSERT_EQ(properties.size(), 1u);
        EXPECT_EQ(properties[0].name, "x");
        EXPECT_EQ(properties[0].value, "7");
        EXPECT_FALSE(s.ObjectProperties(99, &properties));

        // No register or property refers to the probe, so the kept value is what holds it through
        // the collection below.
        probeHandle = s.KeepValue(BoxObject(new DebuggerProbe(&freed)));
        // Keeping the same object again gives back its existing handle.
        EXPECT_EQ(s.KeepValue(s.KeptValue(probeHandle)), probeHandle);
        GCCollectFull();
        EXPECT_FALSE(freed);
        ASSERT_NE(ValueToObjectOrNull(s.KeptValue(probeHandle)), nullptr);
        s.Continue();
    };
    EXPECT_EQ(Call(f), BoxInt32(3));
    EXPECT_NE(probeHandle, 0u);
    EXPECT_EQ(state->KeptCount(), 0u);
    // After the pause an old handle reads as unset instead of reaching an object that may be gone.
    EXPECT_EQ(state->KeptValue(probeHandle), kUnset);
    // With the kept values dropped nothing roots the probe any more, so this collection frees it.
    GCCollectFull();
    EXPECT_TRUE(freed);
}

TEST_F(Debugger, SettingBreakpoints) {
    Assembler a(6);
    a.File("/src/game/lines.kel");
    a.Line(1).LoadConst(3, BoxDouble(1));
    a.Line(3).Abc(kOpGetProp, 4, 3);
    a.Line(7).Word(InternAtom("x")).Word(0);  // a line-table entry inside an instruction
    a.Line(8).Return(3);
    // The function is never run: being loaded is enough for its lines to take breakpoints.
    a.Build("lines");
    struct Case {
        const char* file;
        int32_t line;
        const char* error;
    };
    const Case cases[] = {
        {"/src/game/lines.kel", 1, ""},
        {"game/lines.kel", 3, ""},
        {"lines.kel", 8, ""},
        {"lines.kel", 2, "no code at line 2 of 'lines.kel'"},
        {"lines.kel", 7, "no code at line 7 of 'lines.kel'"},
        {"ame/lines.kel", 1, "no loaded code from 'ame/lines.kel'"},
        {"nowhere.kel", 1, "no loaded code from 'nowhere.kel'"},
    };
    for (const Case& c : cases) {
        BreakpointResult bp = state->SetBreakpoint(c.file, c.line);
        EXPECT_EQ(bp.error, c.error) << c.file << ":" << c.line;
        // The id is 0 exactly when there is an error text.
        EXPECT_EQ(bp.id == 0, *c.error != 0) << c.file << ":" << c.line;
    }
    EXPECT_EQ(state->BreakpointCount(), 3u);
    // The same place again gives the same breakpoint.
    BreakpointResult first = state->SetBreakpoint("lines.kel", 3);
    EXPECT_EQ(state->SetBreakpoint("lines.kel", 3).id, first.id);
    EXPECT_EQ(state->BreakpointCount(), 3u);
}

// With --debugger the first poll waits for the client's continue; a pause request made during a
// poll stops the next instruction that runs.
TEST_F(Debugger, HeldStartWaitsForContinueAndAPauseRequestStopsTheNextInstruction) {
    state->HoldStart();
    session.onService = [&](DebuggerThreadState& s) {
        // No script has stopped, so onStop does not run; the hold has to be ended from here.
        // Services and waits alternate, so continuing in the third service leaves two waits.
        if (session.services == 3) s.Continue();
    };
    PollScriptDebugger();
    EXPECT_EQ(session.services, 3);
    EXPECT_EQ(session.waits, 2);
    EXPECT_FALSE(state->Paused());

    // The start is no longer held, so this poll returns at once with the pause request still
    // outstanding.
    session.onService = [&](DebuggerThreadState& s) { s.RequestPause(); };
    PollScriptDebugger();
    // Removed before the script runs, or servicing the coming stop would request yet another
    // pause.
    session.onService = nullptr;
    CScriptRef* reader = PropertyReader("paused.kel");
    EXPECT_EQ(Call(reader), BoxDouble(7));
    ASSERT_EQ(session.stops.size(), 1u);
    EXPECT_EQ(session.stops[0].breakpoint, 0);
    ExpectFrame(session.stops[0].stack[0], "reader", "paused.kel", 1);
}

}  // namespace

namespace {

// A compiled program: breakpoints by the source's own lines, its names for registers.
TEST_F(Debugger, ACompiledProgram) {
    TwirLoader loader;
    ASSERT_TRUE(loader.LoadTwirFile((std::string(TWIR_TEST_DATA) + "/debuggee.twir").c_str()));
    EXPECT_EQ(state->SetBreakpoint("debuggee.js", 1).error, "no code at line 1 of 'debuggee.js'");
    // The directory differs from that of the recorded source, yet the breakpoint is found by the
    // file name.
    BreakpointResult bp = state->SetBreakpoint("/anywhere/debuggee.js", 3);
    ASSERT_GT(bp.id, 0) << bp.error;
    // Copied at each stop, since the frames and their variables are gone by the time the
    // assertions run.
    std::vector<std::vector<DebugVariable>> seen;
    session.onStop = [&](DebuggerThreadState& s, size_t stop) {
        std::vector<DebugVariable> variables;
        EXPECT_TRUE(s.FrameVariables(0, &variables));
        seen.push_back(variables);
        if (stop == 0)
            s.StepOver();
        else if (stop == 1)
            s.StepOut();
        else
            s.Continue();
    };
    loader.RunEntryPoints();
    ASSERT_EQ(session.stops.size(), 3u);
    EXPECT_EQ(session.stops[0].breakpoint, bp.id);
    ASSERT_EQ(session.stops[0].stack.size(), 2u);
    ExpectFrame(session.stops[0].stack[0], "add", "debuggee.js", 3);
    ExpectFrame(session.stops[0].stack[1], "debuggee_top_level", "debuggee.js", 9);
    ExpectFrame(session.stops[1].stack[0], "add", "debuggee.js", 4);
    ASSERT_EQ(session.stops[2].stack.size(), 1u);
    ExpectFrame(session.stops[2].stack[0], "debuggee_top_level", "debuggee.js", 9);
    // A missing name yields a visible text, so the comparison fails readably.
    auto find = [](const std::vector<DebugVariable>& vars, const char* name) {
        for (const DebugVariable& v : vars)
            if (v.name == name) return v.value;
        return std::string("<none>");
    };
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(find(seen[0], "a"), "1");
    EXPECT_EQ(find(seen[0], "b"), "2");
    EXPECT_EQ(find(seen[0], "sum"), "undefined");
    EXPECT_EQ(find(seen[1], "sum"), "3");
    // Frame 0 is the top level by the third stop, so this variable belongs to the caller and not
    // to `add`.
    EXPECT_EQ(find(seen[2], "total"), "6");
}

}  // namespace
