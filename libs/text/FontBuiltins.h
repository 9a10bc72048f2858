// The font and text built-ins, and the font argument they take.
#pragma once

#include <cstdint>

#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

class CFontTW;

// A font argument: the index a font's script object names (-1 for another object), or a number
// taken as an index (with the deprecation warning unless it is -1).
struct FontRef {
    int32_t index;
};

template <>
struct ArgumentConverter<FontRef> {
    static FontRef Convert(const twval& v);
};

// The font's script object, or the int32 -1 for none.
twval FontValue(CFontTW* font);

// The font built-ins and font_texture_page_size.
void DefineFontBuiltins();
// The draw font, alignment, measuring and draw_text built-ins and the font texture queries.
void DefineTextBuiltins();

}  // namespace tw
