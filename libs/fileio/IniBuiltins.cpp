// The ini_ built-ins over the module's one open INI document.
#include <cstdlib>
#include <string>

#include "fileio/FileModule.h"
#include "fileio/IniDocument.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The three accessors differ only in the error they raise when no document is open. The
// dereference after the check relies on RaiseError not returning.
IniFile& DocumentToRead() {
    IniFile* document = IniDocument_Current();
    if (!document) RaiseError("Trying to read from undefined INI file");
    return *document;
}
IniFile& DocumentToWrite() {
    IniFile* document = IniDocument_Current();
    if (!document) RaiseError("Trying to write to undefined INI file");
    return *document;
}
IniFile& DocumentToChange() {
    IniFile* document = IniDocument_Current();
    if (!document) RaiseError("Trying to change undefined INI file");
    return *document;
}

void Impl_ini_open_from_string(const char* text) { IniDocument_OpenFromText(text); }
void Impl_ini_open(const char* fileName) { IniDocument_Open(fileName); }
// Closing with no document open gives the empty text and raises no error, unlike the reads and
// writes below.
VXString* Impl_ini_close() { return VXString::FromStdString(IniDocument_Close()); }

// The fallback may be any script value and is turned into text only when the key is missing. A key
// that is there with an empty value gives that empty value, not the fallback.
VXString* Impl_ini_read_string(const char* section, const char* key, twval fallback) {
    const IniKey* found = DocumentToRead().FindKey(section, key);
    if (!found) return ArgToString(fallback);
    return VXString::FromView(found->value);
}
// The fallback stands in for a missing key, not for a bad number: atof reads "12abc" as 12 and
// "abc" as 0.
double Impl_ini_read_real(const char* section, const char* key, double fallback) {
    const IniKey* found = DocumentToRead().FindKey(section, key);
    return found ? std::atof(found->value) : fallback;
}
void Impl_ini_write_string(const char* section, const char* key, const char* value) {
    DocumentToWrite().WriteString(section, key, value);
}
void Impl_ini_write_real(const char* section, const char* key, double value) {
    IniFile& document = DocumentToWrite();
    document.WriteString(section, key, IniDocument_RealText(value).c_str());
}
bool Impl_ini_key_exists(const char* section, const char* key) {
    return DocumentToRead().FindKey(section, key) != nullptr;
}
// Asking whether a section or key exists also needs an open document; without one it is an error,
// not false.
bool Impl_ini_section_exists(const char* section) { return DocumentToRead().FindSection(section) != nullptr; }
void Impl_ini_key_delete(const char* section, const char* key) { DocumentToChange().DeleteKey(section, key); }
void Impl_ini_section_delete(const char* section) { DocumentToChange().DeleteSection(section); }

}  // namespace

// The strings after each built-in's name label the parameters of its implementation, one for each
// and in the same order, so a changed signature needs its labels changed too.
void RegisterIniBuiltins() {
    DefineBuiltin<Impl_ini_open_from_string, "ini_open_from_string", "string">();
    DefineBuiltin<Impl_ini_open, "ini_open", "filename">();
    DefineBuiltin<Impl_ini_close, "ini_close">();
    DefineBuiltin<Impl_ini_read_string, "ini_read_string", "section", "keyName", "default">();
    DefineBuiltin<Impl_ini_read_real, "ini_read_real", "section", "keyName", "db">();
    DefineBuiltin<Impl_ini_write_string, "ini_write_string", "section", "keyName", "val">();
    DefineBuiltin<Impl_ini_write_real, "ini_write_real", "section", "keyName", "db">();
    DefineBuiltin<Impl_ini_key_exists, "ini_key_exists", "section", "keyName">();
    DefineBuiltin<Impl_ini_section_exists, "ini_section_exists", "sectionName">();
    DefineBuiltin<Impl_ini_key_delete, "ini_key_delete", "section", "key">();
    DefineBuiltin<Impl_ini_section_delete, "ini_section_delete", "section">();
}

}  // namespace tw
