/*
 * Runs the registration of the graphics built-ins with one call per family. It keeps no state and
 * checks no result, so a new family needs its own call here.
 */
#include "render/GraphicsModule.h"

#include "modules/ModuleInits.h"

namespace tw {

void GraphicsModuleInit() {
    DefineDisplayProperties();
    DefineBackgroundProperties();
    DefineDrawStateBuiltins();
    DefinePixelAndHighscoreBuiltins();
    DefineDrawHighscore();
    DefineLightBuiltins();
    DefineClearBuiltins();
    DefineSpriteDrawBuiltins();
    DefineShapeBuiltins();
    DefineVertexBufferBuiltins();
    DefineWindowBuiltins();
    DefineCameraBuiltins();
    DefineShaderBuiltins();
    DefineTextureBuiltins();
}

}  // namespace tw
