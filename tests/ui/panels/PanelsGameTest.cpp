// The panels game of tests/games/panels run in this process as korvel runs it (--headless): a menu
// panel laid out from a JSON text and drawn box by box, a debug view shown on the overlay, and the
// runtime's answers about the system, its speed and the menu's tags. Its transcript equals
// expected.out, and the picture it saves at frame 3 equals golden/panels.png byte for byte
// (KORVEL_UPDATE_GOLDENS=1 writes it instead).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GameRun.h"
#include "Png.h"
#include "base/LoadSave.h"

namespace twtest {
namespace {

TEST(PanelsGame, TheMenuIsLaidOutDrawnAndSaved) {
    const GameRun run = RunGameHeadless(PANELS_GAME);
    ASSERT_EQ(run.code, 0) << run.error << run.output;
    EXPECT_EQ(run.output, ReadText(std::string(PANELS_DIR) + "/expected.out"));

    const std::string saved = tw::LoadSave_GetSavePrefix() + "panels.png";
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(ReadPng(saved, pixels, width, height)) << saved;
    std::remove(saved.c_str());
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    CheckGoldenPng("panels", std::string(PANELS_DIR) + "/golden/panels.png", pixels, width, height);
}

}  // namespace
}  // namespace twtest
