// What the sprite manager does once a game file is loaded: the texture drawn while a texture is
// not loaded yet comes from the game's "fallbacktexture" sprite (or embedded image).
#include <cstring>

#include "render/TextureLoadManager.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Tileset.h"
#include "sprites/CSpriteTW.h"
#include "core/CoreChunks.h"
#include "render/TextureChunks.h"

namespace tw {

namespace {

constexpr const char* kFallbackName = "fallbacktexture";

int32_t FallbackTextureId() {
    for (TWResource* item : SpriteTable().items) {
        const auto* sprite = static_cast<const CSpriteTW*>(item);
        if (sprite && sprite->name == kFallbackName) return sprite->GetFrameTexture(0);
    }
    if (const EmbeddedImage* image = FindEmbeddedImage(kFallbackName, true)) {
        TexturePageEntry entry;
        std::memcpy(&entry, image->pageEntry, sizeof entry);
        return entry.texture;
    }
    return -1;
}

}  // namespace

void SpriteManagerPostLoad(LoadedWad*) {
    const int32_t id = FallbackTextureId();
    if (id < 0) return;
    if (Texture* texture = GetTexture(id)) TextureLoadManager::Get().fallbackTexture = texture;
}

}  // namespace tw
