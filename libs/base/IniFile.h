#pragma once

#include <cstdint>

namespace tw {

struct IniKey {
    IniKey* next;
    char* key;
    char* value;
};

struct IniSection {
    IniSection* next;
    char* name;
    IniKey* keys;  // newest first
};

// One INI document in memory. Lists hold the newest entries first, so of two equal names the
// one that stands last in the text is found. Names and keys compare byte-wise, case-sensitively.
struct IniFile {
    char* fileName = nullptr;  // null for a document parsed from a string: never saved
    IniSection* sections = nullptr;
    bool dirty = false;
    char* text = nullptr;  // the text being parsed
    int32_t textLength = 0;
    int32_t position = 0;
    int32_t lineCounter = 0;

    void Init();
    // Keeps the name; with `load` the text is read now, else by Parse.
    void Open(const char* name, bool load);
    void OpenFromText(const char* source);
    // Reads the text when none is held (false when neither the save area nor the bundle has
    // the file), builds the lists and frees the text.
    bool Parse();

    IniSection* FindSection(const char* section) const;
    IniKey* FindKey(const char* section, const char* key) const;
    // Section "SYSTEM_COMMAND" with key "INI_FILE_FLUSH" and value "NOW" saves the document
    // and stores nothing. False for a null section or key.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The whole document as new text (free it with VXStd_Free); saves first when dirty.
    char* ToText();
    void Destroy();

private:
    bool ReadText();
    // Skips white space and comments; true when a line feed or a comment was stepped over.
    bool SkipWhiteSpaceAndComments();
    IniSection* ParseSection();
    IniKey* ParseKey();
};

}  // namespace tw
