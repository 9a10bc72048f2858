/*
 * Keeps two process-wide values in plain globals; only the level setter alters what it is given.
 */
#include "render/DrawSwitches.h"

namespace tw {

namespace {

bool gVectorAntiAlias = false;
float gVectorAntiAliasLevel = 1.0f;

}  // namespace

bool GetVectorAntiAliasEnabled() { return gVectorAntiAlias; }
void SetVectorAntiAliasEnabled(bool enabled) { gVectorAntiAlias = enabled; }
float GetVectorAntiAliasLevel() { return gVectorAntiAliasLevel; }

void SetVectorAntiAliasLevel(float level) {
    // Written as a negated test because NaN fails any comparison and so lands here.
    if (!(level > 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    gVectorAntiAliasLevel = level;
}

void ResetDrawSwitches() {
    gVectorAntiAlias = false;
    gVectorAntiAliasLevel = 1.0f;
}

}  // namespace tw
