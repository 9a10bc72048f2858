// The graphics built-ins called as scripts call them, over the tool-built game of game/ (sprites
// spr_frames: three 8 × 8 frames red, green, blue; spr_panel: a 32 × 32 nine-slice with insets 8
// whose pixels all differ; spr_bones, a skeleton sprite; spr_vector, a vector sprite; objects
// obj_drawer showing spr_frames, whose Draw event (game/ev_draw.js) uses every drawing family, and
// obj_plain; room rm_draw of 64 × 64). The game is loaded once
// onto the software GPU device, with a 64 × 64 headless window target; each test draws into it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VertexDump.h"
#include "twvm/Value.h"

namespace tw {
class CInstance;
class CSpriteTW;
}  // namespace tw

namespace twtest {

constexpr int32_t kTargetSize = 64;

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Calls the built-in with `self` as this (the global object when undefined); the message of a
    // raised error goes to `raised`, which is empty otherwise.
    tw::twval Call(const char* name, std::vector<tw::twval> args, tw::twval self = tw::kUndefined);
    tw::twval Call(const char* name, std::vector<tw::twval> args, tw::CInstance* self);
    // The vertices the calls write into the batch.
    template <class F>
    std::vector<DumpedVertex> Drawn(F&& f) {
        return DumpVertices(std::forward<F>(f));
    }

    // An instance of obj_drawer (0) or obj_plain (1), removed after the test.
    tw::CInstance* Spawn(int32_t objectIndex);
    static tw::CSpriteTW* Sprite(const char* name);
    static tw::twval SpriteValue(const char* name);
    static double Number(tw::twval v);
    // Begins a frame into the window target, cleared to opaque black.
    static void BeginFrame();
    // Draws what is pending and reads the window target back (RGBA rows).
    static std::vector<uint8_t> ReadFrame();

    std::string raised;
    std::vector<tw::CInstance*> spawned;
};

tw::twval Num(double d);
tw::twval Int(int32_t i);
tw::twval Str(const char* s);

}  // namespace twtest
