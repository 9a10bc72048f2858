/*
 * Finds the zip in the save area or, failing that, the bundle, resolves the destination folder,
 * and returns what LoadSave_Unzip reports for the two paths.
 */
#include "fileio/ZipExtract.h"

#include <string>

#include "base/LoadSave.h"

namespace tw {

int32_t UnzipIntoSaveArea(const char* zipName, const char* destination) {
    std::string archive;
    if (!LoadSave_SaveFileExists(zipName) && LoadSave_BundleFileExists(zipName)) {
        LoadSave_ResolveBundlePath(archive, zipName);
    } else {
        LoadSave_ResolveSavePath(archive, zipName);
    }
    std::string folder;
    LoadSave_ResolveSavePath(folder, destination);
    return LoadSave_Unzip(archive.c_str(), folder.c_str());
}

}  // namespace tw
