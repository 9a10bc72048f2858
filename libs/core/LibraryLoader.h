// Native shared libraries: load by path, look functions up by name, and the file-name patterns
// under which a library may be found beside its nominal name. Failures are collected as texts
// so that the caller can report them in one go; the loader itself never logs.
#pragma once

#include <string>
#include <vector>

namespace tw {

using LibraryHandle = void*;
using LibraryFunction = void*;

class ILibraryLoader {
public:
    virtual ~ILibraryLoader() = default;

    // Null on failure, with one text added to the error list.
    virtual LibraryHandle Load(const std::string& path) = 0;
    virtual bool Unload(LibraryHandle handle) = 0;
    virtual LibraryFunction FindFunction(LibraryHandle handle, const std::string& name) = 0;
    // Patterns with "{0}" standing for the library's base name, in the order they are tried.
    virtual const std::vector<std::string>& NameCandidates() = 0;

    void ReportError(std::string text) { errors_.push_back(std::move(text)); }
    void ClearErrors() { errors_.clear(); }
    // Logs every text at level 2, one line each, in failure order, and empties the list.
    void LogErrors();
    const std::vector<std::string>& Errors() const { return errors_; }

private:
    std::vector<std::string> errors_;
};

// Over dlopen (RTLD_NOW), dlsym, dlclose and dlerror.
class PosixLibraryLoader final : public ILibraryLoader {
public:
    LibraryHandle Load(const std::string& path) override;
    bool Unload(LibraryHandle handle) override;
    LibraryFunction FindFunction(LibraryHandle handle, const std::string& name) override;
    const std::vector<std::string>& NameCandidates() override;
};

// The process's loader, made on first use and never destroyed.
ILibraryLoader& GetLibraryLoader();

// The text for a failure the system gave no message for.
inline constexpr const char* kNoSystemErrorMessage = "No error message has been recorded";

}  // namespace tw
