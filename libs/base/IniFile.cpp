/*
 * Reads INI text into linked lists of sections and keys, answers lookups, takes edits and turns
 * the lists back into text. Open and OpenFromText set the pending text, and Parse walks it with
 * the shared position, copies names and values out, and frees it. New entries go to the front of
 * their list, so lookups meet the latest one first. Edits change memory and set dirty; ToText is
 * the step that carries them to the save area.
 */
#include "base/IniFile.h"

#include <algorithm>
#include <cstring>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/VXStd.h"

namespace tw {

namespace {

bool IsWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsCommentStart(char c) { return c == '#' || c == ';'; }

char* CopyRange(const char* from, size_t length) {
    // The source is a slice of a larger text with no terminator of its own, so one is added here.
    // A length of 0 gives an empty string, not null, which lets later code use strlen and strcmp
    // on it.
    auto* copy = static_cast<char*>(VXStd_Alloc(length + 1, false));
    if (length > 0) std::memcpy(copy, from, length);
    copy[length] = '\0';
    return copy;
}

void FreeKey(IniKey* key) {
    VXStd_Free(key->key);
    VXStd_Free(key->value);
    VXStd_Free(key);
}

void FreeSection(IniSection* section) {
    for (IniKey* key = section->keys; key != nullptr;) {
        // The link is read before the key that holds it is freed.
        IniKey* next = key->next;
        FreeKey(key);
        key = next;
    }
    VXStd_Free(section->name);
    VXStd_Free(section);
}

}  // namespace

void IniFile::Init() { *this = IniFile{}; }

void IniFile::Open(const char* name, bool load) {
    VXStd_Free(fileName);
    fileName = VXStd_StrDup(name);
    if (load) ReadText();
    // Parse reads the file itself when no text is pending, so a false `load` does not by itself
    // prevent reading. Sections already held stay, and the new ones go in front of them.
    Parse();
}

void IniFile::OpenFromText(const char* source) {
    VXStd_Free(text);
    const size_t length = source ? std::strlen(source) : 0;
    // A null source becomes an empty text. The pointer must not be null, or Parse would turn to
    // ReadText and load the named file instead.
    text = CopyRange(source ? source : "", length);
    textLength = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
    Parse();
}

// The save area first, then the files shipped with the game.
bool IniFile::ReadText() {
    if (fileName == nullptr) return false;
    int32_t size = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(fileName)) bytes = LoadSave_ReadSaveFile(fileName, &size);
    if (bytes == nullptr) bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (bytes == nullptr) return false;
    // The old text is dropped after the read has succeeded, so a failed read leaves it in place.
    VXStd_Free(text);
    // The whole-file reader ends its block with a zero byte, so the text is terminated.
    text = reinterpret_cast<char*>(bytes);
    textLength = size;
    return true;
}

bool IniFile::SkipWhiteSpaceAndComments() {
    // The result tells whether a line feed or a comment was passed. ParseKey uses it to notice
    // that nothing follows "=" on the line, so a change in the counter matters here, not its exact
    // value.
    const int32_t linesBefore = lineCounter;
    while (position < textLength) {
        const char c = text[position];
        if (IsWhiteSpace(c)) {
            if (c == '\n') ++lineCounter;
            ++position;
        } else if (IsCommentStart(c)) {
            while (position < textLength && text[position] != '\r' && text[position] != '\n') ++position;
            // Counted even when the comment runs to the end of the text, so "a=;note" there still
            // reads as a key with no value.
            ++lineCounter;
            if (position < textLength && text[position] == '\r') {
                ++position;
                if (position < textLength && text[position] == '\n') {
                    ++position;
                    ++lineCounter;
                }
            } else if (position < textLength) {
                ++position;
            }
        } else {
            break;
        }
    }
    return lineCounter != linesBefore;
}

IniSection* IniFile::ParseSection() {
    SkipWhiteSpaceAndComments();
    while (position < textLength && text[position] != '[') ++position;
    // Everything before the next "[" has been passed over, so keys ahead of the first section are
    // ignored.
    if (position >= textLength) return nullptr;
    const int32_t nameStart = position + 1;
    int32_t end = nameStart;
    while (end < textLength && text[end] != ']') ++end;
    if (end >= textLength) {
        // An unclosed "[" uses up the rest of the text, which also ends the loop in Parse.
        position = textLength;
        return nullptr;
    }
    position = end + 1;
    // Zeroed memory, so the key list and the link start out null. The name is taken as it stands
    // between the brackets: "[ a ]" gives " a ".
    auto* section = static_cast<IniSection*>(VXStd_Alloc(sizeof(IniSection), true));
    section->name = CopyRange(text + nameStart, static_cast<size_t>(end - nameStart));
    return section;
}

IniKey* IniFile::ParseKey() {
    SkipWhiteSpaceAndComments();
    // The position stays on "[", which is how Parse knows that a section comes next.
    if (position >= textLength || text[position] == '[') return nullptr;
    const int32_t keyStart = position;
    int32_t equals = keyStart;
    while (equals < textLength && text[equals] != '=') ++equals;
    if (equals >= textLength) {
        position = textLength;
        return nullptr;
    }
    // Trims back from "=" over white space and comment signs: "size =10" gives the key "size".
    int32_t keyEnd = equals;
    while (keyEnd > keyStart && (IsWhiteSpace(text[keyEnd - 1]) || IsCommentStart(text[keyEnd - 1]))) --keyEnd;

    position = equals + 1;
    // For "a=" followed by the line "b=1", the skip has already crossed to "b". Key "a" is dropped
    // and the next call starts at "b".
    if (SkipWhiteSpaceAndComments()) return nullptr;  // nothing after "=" on its line

    int32_t valueStart = position;
    int32_t valueEnd = position;
    // Quotes keep comment signs and outer spaces: "a;b" in quotes stays whole, while bare a;b ends
    // at "a". A quote left open ends with its line.
    if (position < textLength && (text[position] == '"' || text[position] == '\'')) {
        const char quote = text[position];
        valueStart = position + 1;
        valueEnd = valueStart;
        while (valueEnd < textLength && text[valueEnd] != quote && text[valueEnd] != '\r' && text[valueEnd] != '\n')
            ++valueEnd;
        position = valueEnd;
        if (valueEnd < textLength && text[valueEnd] == quote) {
            // The rest of the line after the closing quote is ignored.
            while (position < textLength && text[position] != '\r' && text[position] != '\n') ++position;
        }
    } else {
        while (valueEnd < textLength && text[valueEnd] != '\r' && text[valueEnd] != '\n' &&
               !IsCommentStart(text[valueEnd]))
            ++valueEnd;
        // Set before the trimming, so the position rests on the comment or line end and the next
        // skip passes it. For "size = 10 ; px" the scan stops at ";" and the trim leaves "10".
        position = valueEnd;
        while (valueEnd > valueStart && (text[valueEnd - 1] == ' ' || text[valueEnd - 1] == '\t')) --valueEnd;
    }

    auto* key = static_cast<IniKey*>(VXStd_Alloc(sizeof(IniKey), true));
    key->key = CopyRange(text + keyStart, static_cast<size_t>(keyEnd - keyStart));
    key->value = CopyRange(text + valueStart, static_cast<size_t>(valueEnd - valueStart));
    return key;
}

bool IniFile::Parse() {
    // Fails when there is neither pending text nor a readable file; an empty text succeeds with no
    // sections.
    if (text == nullptr && !ReadText()) return false;
    position = 0;
    lineCounter = 0;
    // Starts after a UTF-8 byte order mark.
    if (textLength > 2 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        position = 3;

    IniSection* current = ParseSection();
    if (current != nullptr) {
        current->next = sections;
        sections = current;
    }
    while (current != nullptr && position < textLength) {
        const int32_t before = position;
        if (IniKey* key = ParseKey()) {
            // Added in front, so of two equal keys in a section the later one is found. Sections
            // with the same name are not merged either: lookups see the last one and its keys.
            key->next = current->keys;
            current->keys = key;
        } else if (position < textLength && text[position] == '[') {
            if (IniSection* section = ParseSection()) {
                section->next = sections;
                sections = section;
                current = section;
            }
        } else if (position == before) {
            // Stops when a pass made no progress. A null key with the position moved on is a
            // dropped entry, and parsing continues after it.
            break;
        }
    }
    // The sections hold their own copies, so the text can go. Clearing the pointer makes a later
    // Parse read the file again.
    VXStd_Free(text);
    text = nullptr;
    textLength = 0;
    position = 0;
    return true;
}

IniSection* IniFile::FindSection(const char* section) const {
    if (section == nullptr) return nullptr;
    for (IniSection* s = sections; s != nullptr; s = s->next) {
        // Names are compared byte for byte, so case and spaces count.
        if (std::strcmp(s->name, section) == 0) return s;
    }
    return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) const {
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (IniKey* k = s->keys; k != nullptr; k = k->next) {
        if (std::strcmp(k->key, key) == 0) return k;
    }
    return nullptr;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
    dirty = true;
    // This section name is a command, not data: nothing is stored under it. The one key and value
    // acted on is INI_FILE_FLUSH with NOW, which runs ToText for its save and frees the returned
    // text. Setting dirty beforehand is what makes that save happen.
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
            VXStd_Free(ToText());
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    IniSection* s = FindSection(section);
    if (s == nullptr) {
        s = static_cast<IniSection*>(VXStd_Alloc(sizeof(IniSection), true));
        s->name = VXStd_StrDup(section);
        s->next = sections;
        sections = s;
    }
    IniKey* k = nullptr;
    for (IniKey* it = s->keys; it != nullptr && k == nullptr; it = it->next) {
        if (std::strcmp(it->key, key) == 0) k = it;
    }
    if (k == nullptr) {
        // Zeroed, so the value is null until the copy is stored below.
        k = static_cast<IniKey*>(VXStd_Alloc(sizeof(IniKey), true));
        k->key = VXStd_StrDup(key);
        k->next = s->keys;
        s->keys = k;
    }
    // Copy before freeing: the value may be the stored one itself.
    char* copy = VXStd_StrDup(value ? value : "");
    VXStd_Free(k->value);
    k->value = copy;
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return false;
    // Walks the links rather than the keys, so the first key is unlinked the same way as a later
    // one. It stops at the first match.
    for (IniKey** link = &s->keys; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->key, key) == 0) {
            IniKey* found = *link;
            *link = found->next;
            FreeKey(found);
            dirty = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section) {
    if (section == nullptr) return false;
    for (IniSection** link = &sections; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, section) == 0) {
            IniSection* found = *link;
            *link = found->next;
            // Frees the section's keys along with it, so pointers obtained from FindKey for this
            // section become invalid.
            FreeSection(found);
            dirty = true;
            return true;
        }
    }
    return false;
}

char* IniFile::ToText() {
    size_t length = 0;
    for (IniSection* s = sections; s != nullptr; s = s->next) {
        // These sums must match the pieces appended below, because append checks no bounds. A
        // section adds 4 for "[", "]" and CR LF, and a key adds 5 for "=", two quotes and CR LF.
        // Section "a" with x set to 1 takes 5 + 7 = 12 bytes.
        length += std::strlen(s->name) + 4;
        for (IniKey* k = s->keys; k != nullptr; k = k->next) length += std::strlen(k->key) + std::strlen(k->value) + 5;
    }
    auto* out = static_cast<char*>(VXStd_Alloc(length + 1, false));
    char* at = out;
    auto append = [&at](const char* part, size_t n) {
        std::memcpy(at, part, n);
        at += n;
    };
    for (IniSection* s = sections; s != nullptr; s = s->next) {
        append("[", 1);
        append(s->name, std::strlen(s->name));
        append("]\r\n", 3);
        for (IniKey* k = s->keys; k != nullptr; k = k->next) {
            append(k->key, std::strlen(k->key));
            // Values are written in quotes, so comment signs and outer spaces in them survive the
            // next parse.
            append("=\"", 2);
            append(k->value, std::strlen(k->value));
            append("\"\r\n", 3);
        }
    }
    // Unchanged data is not written, and without a file name there is nowhere to write. The length
    // passed leaves out the terminator.
    if (dirty) {
        if (fileName != nullptr) LoadSave_WriteSaveFile(fileName, out, length);
        dirty = false;
    }
    out[length] = '\0';
    // The caller owns the text and releases it with VXStd_Free, as WriteString does.
    return out;
}

// Does not save: edits not yet passed through ToText are lost. The pointers are cleared so that
// the object can be opened again without freeing them twice.
void IniFile::Destroy() {
    for (IniSection* s = sections; s != nullptr;) {
        IniSection* next = s->next;
        FreeSection(s);
        s = next;
    }
    sections = nullptr;
    VXStd_Free(text);
    VXStd_Free(fileName);
    text = nullptr;
    fileName = nullptr;
    textLength = 0;
    position = 0;
    dirty = false;
}

}  // namespace tw
