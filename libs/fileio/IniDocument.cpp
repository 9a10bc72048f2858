#include "fileio/IniDocument.h"

#include <cstdio>
#include <memory>

#include "base/VXStd.h"

namespace tw {

namespace {

// A document still open when the program ends is freed without being saved.
struct DestroyIniFile {
    void operator()(IniFile* document) const {
        document->Destroy();
        delete document;
    }
};
using IniDocumentPtr = std::unique_ptr<IniFile, DestroyIniFile>;

// Held by pointer so that "no document" and "an empty document" stay apart.
IniDocumentPtr gIniDocument;

}  // namespace

IniFile* IniDocument_Current() { return gIniDocument.get(); }

std::string IniDocument_Close() {
    if (!gIniDocument) return std::string();
    char* text = gIniDocument->ToText();
    std::string result = text ? text : "";
    VXStd_Free(text);
    gIniDocument.reset();
    return result;
}

void IniDocument_OpenFromText(const char* text) {
    IniDocument_Close();
    IniDocumentPtr document(new IniFile());
    document->Init();
    document->OpenFromText(text ? text : "");
    gIniDocument = std::move(document);
}

void IniDocument_Open(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') return;
    IniDocument_Close();
    IniDocumentPtr document(new IniFile());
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
