// Texture-page entries that scripts hold as pointer values (sprite_get_texture, font textures, ...).
// Every entry handed to a script goes through PageEntryValue, which records it; a pointer value is
// read back as an entry only when it was recorded, so a made-up or stale pointer never is. An owner
// that frees entries it may have handed out (sprites made at run time, say) forgets them first.
#pragma once

#include "twvm/Value.h"

namespace tw {

struct TexturePageEntry;

// The entry as a pointer value, recorded; null gives the int32 -1.
twval PageEntryValue(const TexturePageEntry* entry);
// The recorded entry a pointer value stands for, or null for any other value.
const TexturePageEntry* ValueToPageEntry(const twval& value);
// Drops an entry before it is freed; later reads of values that point at it give null.
void ForgetPageEntry(const TexturePageEntry* entry);

}  // namespace tw
