// The game-file modules' inits. Their wad_write_ built-ins come later; for now they register
// the chunk readers.
#include "modules/ModuleInits.h"
#include "audio/SoundResources.h"
#include "paths/Path.h"
#include "assets/Tags.h"
#include "render/ShaderResource.h"
#include "render/TextureChunks.h"

namespace tw {

void WadWriteAudioModuleInit() { RegisterAudioChunkHandlers(); }

void WadWritePathsModuleInit() { RegisterPathChunkHandler(); }

void WadWriteShadersModuleInit() { RegisterShaderChunkHandler(); }

void WadWriteTagsModuleInit() { RegisterTagsChunkHandler(); }

void WadWriteTexturesModuleInit() { RegisterTextureChunkHandlers(); }

}  // namespace tw
