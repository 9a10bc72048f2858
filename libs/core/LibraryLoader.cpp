#include "core/LibraryLoader.h"

#include <dlfcn.h>

#include "base/Log.h"

namespace tw {

namespace {

// dlerror's text for the last failure of this thread, cleared by reading it.
std::string SystemMessage() {
    const char* message = dlerror();
    if (!message || !*message) return kNoSystemErrorMessage;
    return message;
}

}  // namespace

void ILibraryLoader::LogErrors() {
    for (const std::string& text : errors_) log::Write(log::kError, "{}\n", text);
    errors_.clear();
}

LibraryHandle PosixLibraryLoader::Load(const std::string& path) {
    dlerror();
    LibraryHandle handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle) ReportError("Failed to load library: " + path + " - Error: " + SystemMessage());
    return handle;
}

bool PosixLibraryLoader::Unload(LibraryHandle handle) {
    if (!handle || dlclose(handle) != 0) {
        dlerror();
        ReportError("Failed to unload library");
        return false;
    }
    return true;
}

LibraryFunction PosixLibraryLoader::FindFunction(LibraryHandle handle, const std::string& name) {
    LibraryFunction function = nullptr;
    dlerror();
    if (handle) function = dlsym(handle, name.c_str());
    // A symbol may legitimately be at address 0 only in theory; a null result is a failure here.
    if (!function) ReportError("Failed to find function: " + name + " - Error: " + SystemMessage());
    return function;
}

const std::vector<std::string>& PosixLibraryLoader::NameCandidates() {
    static const std::vector<std::string>* const candidates = new std::vector<std::string>{
        "lib{0}.so", "{0}_x64.so", "lib{0}_x64.so", "{0}_arm.so", "lib{0}_arm.so", "{0}_arm64.so", "lib{0}_arm64.so",
    };
    return *candidates;
}

ILibraryLoader& GetLibraryLoader() {
    static ILibraryLoader* const loader = new PosixLibraryLoader;
    return *loader;
}

}  // namespace tw
