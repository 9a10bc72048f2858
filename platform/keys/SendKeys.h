// Synthetic key presses: the key arrives through SDL's event queue like a real one, so the next
// pump sees it; the key-down of a printable key brings the character it types as text input.
#pragma once

#include <cstdint>

namespace tw {

// The key code is the low 8 bits of key. A key code that no SDL key gives sends nothing.
void SendKeyDown(int32_t key);
void SendKeyUp(int32_t key);

}  // namespace tw
