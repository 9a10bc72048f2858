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
#include "TilesetWriter.h"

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

// Compiles the pages of the sprites' image frames and the tilesets' images (groups held in the
// game file in `scratch`, the others beside the game in `assets`), records each frame's entry in
// its sprite and each image's in its tileset, and adds the pages to the texture set. Tileset
// images are placed untrimmed, and so are fonts' pages, in the groups that list the font (else
// "Default"). Faults are thrown as TextureDescriptionError.
void CompileSpritePages(std::vector<SpriteDescription>& sprites, std::vector<TilesetDescription>& tilesets,
                        std::vector<FontDescription>& fonts, TextureSet& textures, const std::filesystem::path& scratch,
                        const std::filesystem::path& assets, CompiledPages& pages);

// The TPAG chunk: one 24-byte entry per compiled frame (nothing without pages).
void WritePageEntries(tw::WAD& wad, const CompiledPages& pages);

}  // namespace wadtool
