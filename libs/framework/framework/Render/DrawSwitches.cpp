/*
 * Holds three drawing switches in file-local variables behind plain getters and setters; nothing
 * here locks them.
 */
#include "framework/Render/DrawSwitches.h"

namespace tw {

namespace {

bool gDrawEventEnabled = true;
bool gVectorAntiAlias = false;
float gVectorAntiAliasLevel = 1.0f;

}  // namespace

bool GetDrawEventEnabled() { return gDrawEventEnabled; }
void SetDrawEventEnabled(bool enabled) { gDrawEventEnabled = enabled; }
bool GetVectorAntiAliasEnabled() { return gVectorAntiAlias; }
void SetVectorAntiAliasEnabled(bool enabled) { gVectorAntiAlias = enabled; }
float GetVectorAntiAliasLevel() { return gVectorAntiAliasLevel; }

void SetVectorAntiAliasLevel(float level) {
    // The negated test also catches NaN, for which level > 0 is false, so NaN is stored as 0.
    if (!(level > 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    gVectorAntiAliasLevel = level;
}

void ResetDrawSwitches() {
    gDrawEventEnabled = true;
    gVectorAntiAlias = false;
    gVectorAntiAliasLevel = 1.0f;
}

}  // namespace tw
