// A stand-in for the thread's debugger state: a game file "game.js" with code on lines 3 and 5,
// one frame when stopped, a global "score", an object behind handle 7, one whose properties a test
// sets behind handle 20 and a text a test sets behind handle 21.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "debugger/DebuggerProtocol.h"

namespace tw::net::testing {

// Answers DebugTarget calls from public fields, so a test can arrange a stop and then read back
// what a request did. StopAt() sets paused, which opens the stack, variables, properties and long
// text to inspection; breakpoints and the global can be used in either state. Continue() and the
// steps clear paused again and leave a count or the kind of step behind.
class FakeTarget : public DebugTarget {
public:
    BreakpointResult SetBreakpoint(const std::string& file, int32_t line) override {
        if (file != "game.js") return {0, "no loaded function in '" + file + "'"};
        if (line != 3 && line != 5) return {0, "no code at line " + std::to_string(line)};
        // Ids start at 1 because 0 in a result means failure. Setting the same line twice gives
        // two ids.
        uint16_t id = nextId++;
        breakpoints[id] = line;
        return {id, ""};
    }
    bool RemoveBreakpoint(uint16_t id) override { return breakpoints.erase(id) == 1; }
    void ClearBreakpoints() override { breakpoints.clear(); }
    void Continue() override {
        paused = false;
        stopBreakpoint = 0;
        continues++;
    }
    // Only records the request; the target does not stop until the test calls StopAt().
    void RequestPause() override { pauseRequested = true; }
    void StepOver() override { Step("over"); }
    void StepInto() override { Step("into"); }
    void StepOut() override { Step("out"); }
    bool Paused() const override { return paused; }
    uint16_t StopBreakpointId() const override { return stopBreakpoint; }
    std::vector<DebugFrame> Stack() const override {
        // With atStart set the target is paused but has no frames yet, so the stack is empty and
        // FrameVariables() refuses each index.
        if (!paused || atStart) return {};
        return {DebugFrame{"update", "game.js", 3}, DebugFrame{"game_top_level", "game.js", 9}};
    }
    bool FrameVariables(int32_t frame, std::vector<DebugVariable>* variables) override {
        // The stack has two frames, so 0 and 1 are valid. On failure the output is left untouched.
        if (!paused || atStart || frame < 0 || frame > 1) return false;
        *variables = {{"x", "1.0", 0}, {"list", "[1,2]", 7}};
        return true;
    }
    bool GlobalVariable(const std::string& name, DebugVariable* variable) override {
        if (name != "score") return false;
        *variable = {"score", "42.0", 0};
        return true;
    }
    bool ObjectProperties(uint32_t handle, std::vector<DebugVariable>* properties) override {
        if (!paused || (handle != 7 && handle != 20)) return false;
        if (handle == 20)
            *properties = manyProperties;
        else
            *properties = {{"0", "1.0", 0}, {"1", "2.0", 0}};
        return true;
    }
    bool ValueText(uint32_t handle, uint64_t offset, size_t maxBytes, std::string* piece, uint64_t* length) override {
        if (!paused || handle != 21) return false;
        *length = longText.size();
        piece->clear();
        // An offset at or past the end succeeds with an empty piece, and the length still tells
        // the full size.
        if (offset >= longText.size()) return true;
        // The end then moves back over UTF-8 continuation bytes so that no character is split: for
        // "aé" with offset 0 and maxBytes 2 it goes from 2 to 1, giving "a".
        size_t end = size_t(std::min<uint64_t>(longText.size(), offset + maxBytes));
        while (end < longText.size() && end > offset && (uint8_t(longText[end]) & 0xC0) == 0x80) end--;
        *piece = longText.substr(size_t(offset), end - size_t(offset));
        return true;
    }

    void StopAt(uint16_t breakpoint) {
        paused = true;
        atStart = false;
        stopBreakpoint = breakpoint;
    }

    std::map<uint16_t, int32_t> breakpoints;
    uint16_t nextId = 1;
    bool paused = false;
    bool atStart = false;
    bool pauseRequested = false;
    uint16_t stopBreakpoint = 0;
    int continues = 0;
    std::vector<std::string> steps;
    std::vector<DebugVariable> manyProperties;
    std::string longText;

private:
    void Step(const char* kind) {
        steps.push_back(kind);
        paused = false;
    }
};

}  // namespace tw::net::testing
