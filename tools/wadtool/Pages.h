// wadtool's texture pages made from sprite frames: every image frame is added to the page
// compiler in the texture group that lists its sprite (else "Default"), the groups are compiled,
// and the pages join the description's textures and groups. The TPAG chunk holds one entry per
// frame placed; the sprites' frame cells point at them.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "FontWriter.h"
#include "SpriteWriter.h"
#include "Textures.h"

namespace tw {
class TexturePageManager;
class WAD;
}  // namespace tw

namespace wadtool {

struct CompiledPages {
    CompiledPages();
    ~CompiledPages();
    CompiledPages(CompiledPages&&) noexcept;
    CompiledPages& operator=(CompiledPages&&) noexcept;
    std::unique_ptr<tw::TexturePageManager> manager;  // null when no sprite has image frames
};

// Compiles the pages of the sprites' image frames (groups held in the game file in `scratch`,
// the others beside the game in `assets`), records each frame's entry in its sprite, and adds the
// pages to the texture set. Faults are thrown as TextureDescriptionError.
// Fonts' pages join them, untrimmed, in the groups that list the font (else "Default").
void CompileSpritePages(std::vector<SpriteDescription>& sprites, std::vector<FontDescription>& fonts,
                        TextureSet& textures, const std::filesystem::path& scratch,
                        const std::filesystem::path& assets, CompiledPages& pages);

// The TPAG chunk: one 24-byte entry per compiled frame (nothing without pages).
void WritePageEntries(tw::WAD& wad, const CompiledPages& pages);

}  // namespace wadtool
