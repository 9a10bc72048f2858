// Extracting a zip archive that a script names into a folder of the save area.
#pragma once

#include <cstdint>

namespace tw {

// The archive is taken from the save area when it is there, else from the bundle when it is there,
// else the save-area path is tried (and fails to open). The destination is resolved into the save
// area. Returns the archive's entry count, or 0 when it cannot be opened (LoadSave_Unzip).
int32_t UnzipIntoSaveArea(const char* zipName, const char* destination);

}  // namespace tw
