// Forwarders for the FreeType functions the fonts opened from files use; the headers' own
// declarations check each signature.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "dynlibs/LazyLibraries.h"

// X(return type, name, parameters, arguments)
#define KORVEL_FREETYPE_FUNCTIONS(X)                                                                                   \
    X(FT_Error, FT_Done_Face, (FT_Face face), (face))                                                                  \
    X(FT_Error, FT_Done_FreeType, (FT_Library library), (library))                                                     \
    X(FT_UInt, FT_Get_Char_Index, (FT_Face face, FT_ULong charcode), (face, charcode))                                 \
    X(FT_ULong, FT_Get_First_Char, (FT_Face face, FT_UInt * agindex), (face, agindex))                                 \
    X(FT_Error, FT_Get_Kerning,                                                                                        \
      (FT_Face face, FT_UInt left_glyph, FT_UInt right_glyph, FT_UInt kern_mode, FT_Vector * akerning),                \
      (face, left_glyph, right_glyph, kern_mode, akerning))                                                            \
    X(FT_ULong, FT_Get_Next_Char, (FT_Face face, FT_ULong char_code, FT_UInt * agindex), (face, char_code, agindex))   \
    X(FT_Error, FT_Init_FreeType, (FT_Library * alibrary), (alibrary))                                                 \
    X(FT_Error, FT_Load_Glyph, (FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags),                               \
      (face, glyph_index, load_flags))                                                                                 \
    X(FT_Error, FT_New_Face, (FT_Library library, const char* filepathname, FT_Long face_index, FT_Face* aface),       \
      (library, filepathname, face_index, aface))                                                                      \
    X(FT_Error, FT_New_Memory_Face,                                                                                    \
      (FT_Library library, const FT_Byte* file_base, FT_Long file_size, FT_Long face_index, FT_Face* aface),           \
      (library, file_base, file_size, face_index, aface))                                                              \
    X(FT_Error, FT_Render_Glyph, (FT_GlyphSlot slot, FT_Render_Mode render_mode), (slot, render_mode))                 \
    X(FT_Error, FT_Select_Charmap, (FT_Face face, FT_Encoding encoding), (face, encoding))                             \
    X(FT_Error, FT_Set_Char_Size,                                                                                      \
      (FT_Face face, FT_F26Dot6 char_width, FT_F26Dot6 char_height, FT_UInt horz_resolution, FT_UInt vert_resolution), \
      (face, char_width, char_height, horz_resolution, vert_resolution))

// Turns one row of the table into a function with FreeType's own name and C linkage, so callers
// link against it as if it were the library. The params text serves twice, as the parameter list
// and inside the pointer type of the cast, while args repeats the bare names for the call. The
// FT_Done_Face row, for example, looks up "FT_Done_Face" and ends in return real(face). The
// pointer is a local static: the first call of each function does the lookup, later calls reuse
// it, and C++ makes that initialization safe between threads.
#define KORVEL_FREETYPE_FORWARD(Ret, name, params, args)                                            \
    extern "C" Ret name params {                                                                    \
        static const auto real = reinterpret_cast<Ret(*) params>(tw::LazyFreeType().Symbol(#name)); \
        return real args;                                                                           \
    }
// Defines one forwarder per row, each with its own cached pointer. A further FreeType function
// needs a row above before it can be called through this layer. Its arguments must keep the order
// of its parameters: two of the same type that are swapped, such as left_glyph and right_glyph,
// would still compile.
KORVEL_FREETYPE_FUNCTIONS(KORVEL_FREETYPE_FORWARD)
