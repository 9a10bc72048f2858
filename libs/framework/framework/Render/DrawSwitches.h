// Process-wide drawing switches the graphics built-ins set: whether the room's drawing pass runs
// at all, and the anti-aliased outlines of vector sprites with their width level.
#pragma once

namespace tw {

// While false the view renderer skips the room's whole drawing pass (true at start).
bool GetDrawEventEnabled();
void SetDrawEventEnabled(bool enabled);
// Anti-aliased outline strips of vector sprites (off at start) and their width level, 0..1 (1 at
// start; stores are clamped, NaN to 0).
bool GetVectorAntiAliasEnabled();
void SetVectorAntiAliasEnabled(bool enabled);
float GetVectorAntiAliasLevel();
void SetVectorAntiAliasLevel(float level);
// Back to the start-up values (tests).
void ResetDrawSwitches();

}  // namespace tw
