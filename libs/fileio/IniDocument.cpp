#include "fileio/IniDocument.h"

#include <cstdio>
#include <memory>

#include "base/VXStd.h"

namespace tw {

namespace {

// Held by pointer so that "no document" and "an empty document" stay apart.
std::unique_ptr<IniFile> gIniDocument;

}  // namespace

IniFile* IniDocument_Current() { return gIniDocument.get(); }

std::string IniDocument_Close() {
    if (!gIniDocument) return std::string();
    char* text = gIniDocument->ToText();
    std::string result = text ? text : "";
    VXStd_Free(text);
    gIniDocument->Destroy();
    gIniDocument.reset();
    return result;
}

void IniDocument_OpenFromText(const char* text) {
    IniDocument_Close();
    auto document = std::make_unique<IniFile>();
    document->Init();
    document->OpenFromText(text ? text : "");
    gIniDocument = std::move(document);
}

void IniDocument_Open(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') return;
    IniDocument_Close();
    auto document = std::make_unique<IniFile>();
    document->Init();
    // A missing file leaves the document empty with its name kept.
    document->Open(fileName, true);
    gIniDocument = std::move(document);
}

std::string IniDocument_RealText(double value) {
    // "%f" of a large number runs to over 300 digits: size the text rather than cut it.
    char small[256];
    const int length = std::snprintf(small, sizeof small, "%f", value);
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", value);
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace tw
