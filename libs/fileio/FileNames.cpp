/*
 * Cuts script file names into pieces at the last separator or dot. The two folder functions take
 * their cut from PathDirectory and then settle the trailing separator themselves: one makes sure
 * it is there, the other removes it.
 */
#include "fileio/FileNames.h"

#include <cctype>

#include "base/LoadSave.h"
#include "fileio/PathString.h"

namespace tw {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Adds a slash unless the folder text already ends in a separator.
std::string WithSeparator(const PathString& folder) {
    std::string text(folder.View());
    if (text.empty() || !IsSeparator(text.back())) text += '/';
    return text;
}

}  // namespace

// For "a/b.txt" the separator is at 1 and the result is "b.txt"; for "a/" the cut falls at the end
// and gives the empty text.
std::string FileNameName(std::string_view name) {
    const size_t separator = name.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

std::string FileNamePath(const char* name) {
    const std::string_view text(name);
    if (text.find_first_of("\\/") != std::string_view::npos) return WithSeparator(PathDirectory(text, true));
    std::string path;
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_ResolveSavePath(path, name);
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_ResolveBundlePath(path, name);
    } else {
        return std::string();
    }
    return WithSeparator(PathDirectory(path, false));
}

std::string FileNameDir(std::string_view name) {
    if (name.find_first_of("\\/") == std::string_view::npos) return std::string();
    std::string folder(PathDirectory(name, false).View());
    // A doubled separator, as in "a//b", leaves "a/" after the cut, and the extra one goes here. A
    // lone "/" is kept, since it is the root.
    if (folder.size() >= 2 && IsSeparator(folder.back())) folder.pop_back();
    return folder;
}

std::string FileNameDrive(std::string_view name) {
    // std::isalpha needs a value in the unsigned char range, so the cast keeps bytes above 127
    // valid.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return std::string(name.substr(0, 2));
    return std::string();
}

std::string FileNameExt(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string FileNameChangeExt(std::string_view name, std::string_view newExt) {
    if (name.empty()) return std::string();
    const size_t dot = name.rfind('.');
    std::string result;
    if (dot != std::string_view::npos) {
        result.append(name.substr(0, dot));
    } else {
        result.append(name);
        // "save" gives "save.ini" for both "ini" and ".ini".
        if (!newExt.empty() && newExt[0] != '.') result += '.';
    }
    result.append(newExt);
    return result;
}

}  // namespace tw
