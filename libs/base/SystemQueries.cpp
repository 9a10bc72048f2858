/*
 * Serves small system queries from the environment and from files, and routes message text to an
 * installed hook or to standard output. Both locale getters read the environment afresh on every
 * call, split the name and copy their half into a static buffer. Machine identifiers instead come
 * back as newly allocated copies, which the caller owns.
 */
#include "base/SystemQueries.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "files/Files.h"

namespace tw {

namespace {

MessageBoxHook gMessageBoxHook = nullptr;

constexpr size_t kLocaleBufferSize = 16;
char gLanguage[kLocaleBufferSize];
char gRegion[kLocaleBufferSize];

std::string UserLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = GetEnvironmentVariableUtf8(variable);
        // An empty value counts as unset, so the next variable gets its turn.
        if (!value.empty()) return value;
    }
    return std::string();
}

// Keeps at most 15 bytes plus the zero; longer text is cut.
void CopyToBuffer(char (&buffer)[kLocaleBufferSize], const std::string& text) {
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
}

char* CopyText(const std::string& text) {
    char* copy = static_cast<char*>(TW_ALLOC(text.size() + 1, false));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

void ShowMessageBox(const char* text) {
    // Neither the hook nor fputs ever receives null.
    if (!text) text = "";
    if (gMessageBoxHook) {
        gMessageBoxHook(LoadSave::GameDisplayName.c_str(), text);
        return;
    }
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void SetMessageBoxHook(MessageBoxHook hook) { gMessageBoxHook = hook; }

bool HasMessageBoxHook() { return gMessageBoxHook != nullptr; }

// The outputs are cleared before locale is read, so neither may be the same string as locale.
void SplitLocaleName(const std::string& locale, std::string& language, std::string& region) {
    language.clear();
    region.clear();
    // "de_AT.UTF-8@euro" becomes "de_AT"; with neither mark, npos keeps the whole name.
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    const size_t underscore = name.find('_');
    language = name.substr(0, underscore);
    if (underscore != std::string::npos) region = name.substr(underscore + 1);
    // Tested after the cut, so "C.UTF-8" also gives empty texts.
    if (language == "C" || language == "POSIX") {
        language.clear();
        region.clear();
    }
}

const char* GetLocaleLanguage() {
    std::string language;
    std::string region;
    SplitLocaleName(UserLocale(), language, region);
    CopyToBuffer(gLanguage, language);
    return gLanguage;
}

const char* GetLocaleRegion() {
    std::string language;
    std::string region;
    SplitLocaleName(UserLocale(), language, region);
    CopyToBuffer(gRegion, region);
    return gRegion;
}

char* GetMachineIdFrom(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::ifstream in(file);
        std::string line;
        if (!in || !std::getline(in, line)) continue;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty()) return CopyText(line);
    }
    // The fallback is allocated too, so every result is freed the same way.
    return CopyText("NOT SUPPORTED");
}

char* GetMachineId() { return GetMachineIdFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"}); }

}  // namespace tw
