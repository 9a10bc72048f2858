// The graphics built-ins that draw text: draw_highscore.
#include <vector>

#include "text/FontManager.h"
#include "render/GraphicsModule.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The row count comes from names, so GetHighscoreRows must fill both lists to equal length. The
// name pointers are borrowed and used only for this call.
void Impl_draw_highscore(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    std::vector<const char*> names;
    std::vector<int32_t> scores;
    GetHighscoreRows(names, scores);
    DrawHighscoreRows(x1, y1, x2, y2, names.data(), scores.data(), static_cast<int32_t>(names.size()));
}

}  // namespace

void DefineDrawHighscore() {
    DefineBuiltin<Impl_draw_highscore, "draw_highscore", "x1", "y1", "x2", "y2">();
}

}  // namespace tw
