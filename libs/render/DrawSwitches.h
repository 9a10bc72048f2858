// Process-wide drawing switches the graphics built-ins set: the anti-aliased outlines of vector
// sprites and their width level. (Whether the room's drawing pass runs at all is the view state's
// drawEventsEnabled, ViewPorts.h.)
#pragma once

namespace tw {

// Anti-aliased outline strips of vector sprites (off at start) and their width level, 0..1 (1 at
// start; stores are clamped, NaN to 0).
bool GetVectorAntiAliasEnabled();
void SetVectorAntiAliasEnabled(bool enabled);
float GetVectorAntiAliasLevel();
void SetVectorAntiAliasLevel(float level);
// Back to the start-up values (tests).
void ResetDrawSwitches();

}  // namespace tw
