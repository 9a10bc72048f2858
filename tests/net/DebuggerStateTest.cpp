// The connection over the real debugger state of a VM with a loaded game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "debugger/CompatibilityDebugger.h"
#include "debugger/ScriptDebugger.h"
#include "net/Socket.h"
#include "twvm/Debugger.h"
#include "twvm/FunctionRecord.h"
#include "twvm/TwirLoader.h"
#include "twvm/VM.h"

namespace tw {
namespace {

// Runs the protocol handler and the attach step against the function records of a real VM. The
// fuzz test copies the code words of every loaded record, sends random requests through
// net::HandleRequest and compares the live words with that copy after each request. The attach
// tests set KORVEL_DEBUGGER_PORT, capture stdout around AttachScriptDebugger and then look at the
// debugger state. The VM, that state and the environment outlive a single test, so tests that
// touch the state call StartVm first and set up what they need.
std::vector<std::vector<uint32_t>> CodeOfAllRecords() {
    std::vector<std::vector<uint32_t>> code;
    for (uint64_t i = 0; i < LoadedFunctionRecordCount(); i++) {
        const FunctionRecord* r = LoadedFunctionRecord(i);
        code.emplace_back(r->code, r->code + r->codeLength);
    }
    return code;
}

// The VM starts once per process, with the debugger option and the game loaded.
void StartVm() {
    static bool started = false;
    if (started) return;
    started = true;
    VMInit(2, true);
    // A failed ASSERT_TRUE returns from the enclosing function, so StartVm has to return void, and
    // the calling test itself carries on.
    ASSERT_TRUE(LoadTwirIntoProgramHolder(DEBUGGEE_TWIR));
}

// Whatever a client sends, only the first instruction of a line is ever patched, and clearing puts
// every word back.
TEST(DebuggerStateFuzzTest, OnlyLineStartsArePatchedAndClearingRestoresEveryWord) {
    StartVm();
    DebuggerThreadState* state = &CreateDebuggerState();
    ASSERT_NE(state, nullptr);
    // This copy must be taken before the first request, while no word is patched.
    const auto original = CodeOfAllRecords();
    ASSERT_FALSE(original.empty());

    auto target = MakeStateTarget(*state);
    // The fixed seed gives the same request sequence in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* files[] = {"debuggee.js", "tests/debuggee.js", "", "nope.js", "debuggee", "/", "debuggee.js/"};
    const char* plain[] = {"stack", "continue", "pause", "stepOver", "stepInto", "stepOut", "clearAllBreakpoints"};
    int set = 0;
    for (int round = 0; round < 5000; round++) {
        std::string request;
        switch (rng() % 6) {
            case 0:
            case 1: {
                // The cast comes before the subtraction, so small values go negative instead of
                // wrapping: 3 gives line -2, and the range is -5 to 34.
                int64_t line = int64_t(rng() % 40) - 5;
                // About one line in ten is any 32-bit unsigned value, which can exceed what an
                // int32_t holds.
                if (rng() % 10 == 0) line = int64_t(rng());
                request = std::string(R"({"request":"setBreakpoint","file":")") + files[rng() % std::size(files)] +
                          R"(","line":)" + std::to_string(line) + "}";
                break;
            }
            case 2:
                // Values reach 69999, so some lie above 65535, the largest 16-bit id.
                request = R"({"request":"clearBreakpoint","breakpoint":)" + std::to_string(rng() % 70000) + "}";
                break;
            case 3:
                request = R"({"request":"properties","handle":)" + std::to_string(rng() % 8) + "}";
                break;
            case 4:
                request = R"({"request":"variables","frame":)" + std::to_string(rng() % 4) + "}";
                break;
            default:
                request = std::string(R"({"request":")") + plain[rng() % std::size(plain)] + "\"}";
        }
        if (rng() % 8 == 0) state->HoldStart();
        net::ResumeKind last = net::ResumeKind::kNone;
        bool resumed = false;
        std::string reply = net::HandleRequest(*target, request, last, resumed);
        if (reply.find("\"breakpoint\":") != std::string::npos) set++;

        // Every changed word is the first word of a line-table range.
        for (uint64_t i = 0; i < original.size(); i++) {
            const FunctionRecord* r = LoadedFunctionRecord(i);
            std::set<uint32_t> lineStarts;
            // The word field is an index into the record's code, which makes it comparable with pc
            // below.
            for (uint64_t k = 0; k < r->lineTableLength; k++) lineStarts.insert(r->lineTable[k].word);
            for (uint64_t pc = 0; pc < r->codeLength; pc++) {
                if (r->code[pc] != original[i][pc]) {
                    ASSERT_TRUE(lineStarts.count(uint32_t(pc))) << "word " << pc << " patched after " << request;
                }
            }
        }
    }
    // Without this check the loop would also pass if no breakpoint had ever been set.
    EXPECT_GT(set, 0);
    state->ClearBreakpoints();
    EXPECT_EQ(CodeOfAllRecords(), original);
}

TEST(AttachScriptDebuggerTest, ListensOnLoopbackOnTheConfiguredPort) {
    StartVm();
    DebuggerThreadState& state = CreateDebuggerState();
    // Port 0 lets the system pick a free port, so the expected text is built from the address the
    // listener reports.
    setenv("KORVEL_DEBUGGER_PORT", "0", 1);
    ::testing::internal::CaptureStdout();
    AttachScriptDebugger();
    std::string out = ::testing::internal::GetCapturedStdout();
    auto* debugger = dynamic_cast<CompatibilityDebugger*>(state.Listener());
    ASSERT_NE(debugger, nullptr);
    net::Server* listener = debugger->Connection().Listener();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->get_address().host, "127.0.0.1");
    EXPECT_EQ(out, "Korvel Debugger listening on 127.0.0.1:" + std::to_string(listener->get_address().port) + "\n");
    EXPECT_FALSE(state.Detached());
}

TEST(AttachScriptDebuggerTest, APortThatCannotBeBoundRunsTheGameWithoutTheDebugger) {
    StartVm();
    // The server lives until the test ends, so its port is still taken when the attach step tries
    // to bind it.
    auto busy = net::create_tcp_server({"127.0.0.1", 0});
    std::string port = std::to_string(busy->get_address().port);
    DebuggerThreadState& state = CreateDebuggerState();
    // Requests the start wait, so that the poll below would have something to wait for if the
    // failed attach left it in force.
    state.HoldStart();
    setenv("KORVEL_DEBUGGER_PORT", port.c_str(), 1);
    ::testing::internal::CaptureStdout();
    AttachScriptDebugger();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Korvel Debugger connection failed: Unable to set up TCP server on port " + port + " (error code 98)\n");
    EXPECT_TRUE(state.Detached());
    PollScriptDebugger();  // the start wait does not hold the game
    EXPECT_EQ(CurrentDebugger(), nullptr);
}

TEST(AttachScriptDebuggerTest, NothingWithoutTheDebuggerOption) {
    StartVm();
    // Earlier tests may have left a debugger state in the process; the attach step must find none
    // here.
    DestroyDebuggerState();
    ::testing::internal::CaptureStdout();
    AttachScriptDebugger();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(CurrentDebugger(), nullptr);
}

TEST(AttachScriptDebuggerTest, PortFromTheEnvironment) {
    struct Case {
        const char* text;  // null: unset
        uint16_t port;
    };
    // The cases sit on both sides of the upper limit: 65535 is accepted, 65536 falls back to the
    // default. A sign, a trailing letter or a leading space also rejects the whole text.
    for (const Case& c : {Case{nullptr, kDefaultDebuggerPort}, Case{"", kDefaultDebuggerPort}, Case{"0", 0},
                          Case{"7001", 7001}, Case{"65535", 65535}, Case{"65536", kDefaultDebuggerPort},
                          Case{"-1", kDefaultDebuggerPort}, Case{"80x", kDefaultDebuggerPort}, Case{" 80", kDefaultDebuggerPort}}) {
        if (c.text)
            setenv("KORVEL_DEBUGGER_PORT", c.text, 1);
        else
            unsetenv("KORVEL_DEBUGGER_PORT");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(DebuggerPortFromEnvironment(), c.port) << (c.text ? c.text : "unset");
        ::testing::internal::GetCapturedStdout();
    }
    // Keeps the last case's port from reaching later tests in the same process.
    unsetenv("KORVEL_DEBUGGER_PORT");
}

}  // namespace
}  // namespace tw
