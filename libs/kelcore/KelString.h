// The Kel string engine behind the string built-ins: text as characters (UTF-8 code points
// numbered from 1), search, editing, case mapping, formatting, trimming and splitting.
//
// Every function reads a string's text up to its first NUL byte (`KelText`) and never past it.
// Text is not validated: a character is one UTF-8 sequence as base/Utf8.h steps over it (a byte
// that cannot lead a sequence is a character of its own, a sequence cut short by the end stops
// there), so malformed text still has well-defined positions. Results that are pieces of an
// argument come back as views into it; built results as new text. A result above the VM's string
// limit raises the RangeError "Invalid string length".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The text a string built-in sees. `data[size]` is always 0 (the first NUL, or the terminator
// every script string has), which is what keeps the decoders inside the text.
struct KelText {
    const char* data = "";
    size_t size = 0;
    bool ascii = false;  // every byte 1 to 127: positions are byte offsets plus 1

    std::string_view View() const { return {data, size}; }
};

// The text of `storedSize` bytes at `data`, which must hold a 0 at data[storedSize].
KelText MakeKelText(const char* data, size_t storedSize);
// The same when the caller already knows the bytes are plain ASCII without NUL.
KelText MakeAsciiKelText(const char* data, size_t size);

// Raises RangeError "Invalid string length" for a result of more bytes than a script string holds.
void CheckStringSize(uint64_t bytes);

// ---- characters and search ----

int32_t CharCount(const KelText& text);
// The byte offset of character `position` (1-based, clamped to 1..L + 1; L + 1 is the end).
size_t OffsetOfPosition(const KelText& text, int64_t position);
// The character at the position (below 1 counts as 1); empty past the end.
std::string_view CharAt(const KelText& text, int64_t position);
// Its code point, or -1 past the end.
int32_t OrdAt(const KelText& text, int64_t position);
// The byte at the byte position, clamped to 1..size; 0 for an empty text.
int32_t ByteAt(const KelText& text, int64_t index);
// The code point of the first character; 0 for an empty text.
int32_t Ord(const KelText& text);

int32_t StringPos(const KelText& needle, const KelText& text);
int32_t StringPosExt(const KelText& needle, const KelText& text, int64_t start);
int32_t StringLastPos(const KelText& needle, const KelText& text);
int32_t StringLastPosExt(const KelText& needle, const KelText& text, int64_t start);
// Overlapping occurrences: the scan moves one character on after each.
int32_t StringCount(const KelText& needle, const KelText& text);
bool StartsWith(const KelText& text, const KelText& prefix);
bool EndsWith(const KelText& text, const KelText& suffix);

// A run of characters picked by ComputeIndexRange over the text's characters from a 1-based
// offset (0, negative and NaN offsets start at the first character) and a length (negative walks
// backwards), in visiting order with their 1-based positions. A position without a character (one
// past the last, where a backward run may start) is left out.
struct RunCharacter {
    std::string_view character;
    int32_t position;
};
std::vector<RunCharacter> CharacterRun(const KelText& text, std::optional<double> offset, std::optional<double> length);

// ---- editing ----

std::string_view StringCopy(const KelText& text, int64_t index, int64_t length);
std::string StringDelete(const KelText& text, int64_t index, int64_t length);
std::string StringInsert(const KelText& insert, const KelText& original, int64_t index);
// False when the index is outside 1..size; else `out` gets the text with the byte replaced, cut at
// the first NUL.
bool StringSetByteAt(const KelText& text, int64_t index, int32_t byte, std::string& out);
// First (all = false) or every non-overlapping occurrence; the inserted text is not scanned again.
// False when nothing was replaced: the result is the text itself.
bool StringReplace(const KelText& text, const KelText& what, const KelText& with, bool all, std::string& out);
std::string StringRepeat(const KelText& text, int64_t count);

enum class CharFilter { kLetters, kDigits, kLettersDigits };
std::string StringFilter(const KelText& text, CharFilter filter);
// Unescaped "#" marks become CR LF; a backslash escapes the "#" after it and stays.
std::string HashToNewline(const KelText& text);
std::string Chr(int32_t codePoint);
std::string AnsiChar(int32_t byte);

// Case mapping under the user's locale (LC_ALL, LC_CTYPE, LANG; C.UTF-8 when that names "C",
// "POSIX" or nothing, or cannot be loaded), through a locale object of the call's own: the
// process locale is never touched. Code points above U+FFFF, and bytes that decode to no code
// point, are copied as they are.
std::string StringToLower(const KelText& text);
std::string StringToUpper(const KelText& text);
// The locale name the case mapping uses for the given environment texts (null: not set).
std::string CaseLocaleName(const char* lcAll, const char* lcCtype, const char* lang);

// ---- formatting, trimming, splitting ----

// Fixed notation, max(decimals, 0) digits after the point, right-aligned to max(total, 0) characters
// before the point (the point and decimals come on top).
std::string FormatNumber(double value, int32_t total, int32_t decimals);

std::string_view TrimSpaceStart(const KelText& text);
std::string_view TrimSpaceEnd(const KelText& text);
// Removes, repeatedly, the first listed piece that begins (ends) the text; empty pieces never match.
std::string_view TrimPiecesStart(std::string_view text, std::span<const KelText> pieces);
std::string_view TrimPiecesEnd(std::string_view text, std::span<const KelText> pieces);

// Pieces of the text between delimiters, in order, at most `maxSplits` splits; at each scan
// point the first delimiter (in list order) found there splits. A dropped empty piece still
// counts as a split.
std::vector<std::string_view> SplitText(const KelText& text, std::span<const KelText> delimiters, bool removeEmpty,
                                        int64_t maxSplits);

}  // namespace tw
