// The graphics built-ins. GraphicsModuleInit registers them on the global object family by family,
// in this order; each family's block lives in its own file and defines its names in the order the
// registration list gives them. Blocks of families not built yet register nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

// The six accessor variables: display_aa and cursor_sprite (display family), then background_colour,
// background_color, background_showcolour and background_showcolor.
void DefineDisplayProperties();
void DefineBackgroundProperties();

// Draw state and colour: draw_flush up to draw_get_swf_aa_level.
void DefineDrawStateBuiltins();
// Pixel read and highscores: draw_getpixel_ext, draw_getpixel, highscore_clear, highscore_add,
// highscore_value, highscore_name.
void DefinePixelAndHighscoreBuiltins();
// draw_highscore, which the text drawing defines (modules/GraphicsText.cpp).
void DefineDrawHighscore();
// The highscore table's names and scores, best first (the names live until the table changes).
void GetHighscoreRows(std::vector<const char*>& names, std::vector<int32_t>& scores);
// Lights: draw_light_define_ambient up to draw_set_swf_aa_level.
void DefineLightBuiltins();
// draw_texture_flush, then the clears: draw_clear_alpha, draw_clear_depth, draw_clear_ext,
// draw_clear_stencil, draw_clear.
void DefineClearBuiltins();
// Sprite drawing: draw_self up to draw_sprite_tiled_ext.
void DefineSpriteDrawBuiltins();
// Shapes and primitives: draw_circle_colour up to draw_vertex_texture_color (41 names).
void DefineShapeBuiltins();
// The later families: vertex formats and buffers, window and display, cameras, shaders, textures.
void DefineVertexBufferBuiltins();
void DefineWindowBuiltins();
void DefineCameraBuiltins();
void DefineShaderBuiltins();
void DefineTextureBuiltins();

}  // namespace tw
