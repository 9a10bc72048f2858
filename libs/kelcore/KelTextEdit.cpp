// Editing Kel text: pieces, deletion and insertion by character, byte and substring replacement,
// repetition, filters and the one-character makers.
#include <algorithm>
#include <cstring>
#include <optional>

#include "base/IndexRange.h"
#include "base/Utf8.h"
#include "kelcore/KelString.h"
#include "kelcore/KelTextWalk.h"

namespace tw {

std::string_view StringCopy(const KelText& text, int64_t index, int64_t length) {
    if (length <= 0) return {};
    const size_t begin = OffsetOfPosition(text, index);
    if (begin >= text.size) return {};
    const size_t end = SkipChars(text, begin, length);
    return {text.data + begin, end - begin};
}

std::string StringDelete(const KelText& text, int64_t index, int64_t length) {
    const int32_t count = CharCount(text);
    // 1 and 0 both name the first character, -1 the last.
    const double offset = index > 0 ? static_cast<double>(index - 1) : static_cast<double>(index);
    const IndexRange range = ComputeIndexRange(count, offset, static_cast<double>(length));
    int64_t first = range.start;
    int64_t n = range.count;
    if (range.step < 0) {
        // Backwards: the run ends at the start character; from one past the end it deletes nothing.
        if (range.start >= count) n = 0;
        first = range.start - n + 1;
    }
    if (n <= 0) return std::string(text.View());
    const size_t begin = SkipChars(text, 0, first);
    const size_t end = SkipChars(text, begin, n);
    std::string out;
    out.reserve(text.size - (end - begin));
    out.append(text.data, begin).append(text.data + end, text.size - end);
    return out;
}

std::string StringInsert(const KelText& insert, const KelText& original, int64_t index) {
    CheckStringSize(uint64_t{insert.size} + original.size);
    const int64_t k = std::min<int64_t>(index - 1, CharCount(original));
    const size_t split = index <= 0 || k <= 0 ? 0 : SkipChars(original, 0, k);
    std::string out;
    out.reserve(original.size + insert.size);
    out.append(original.data, split).append(insert.View()).append(original.data + split, original.size - split);
    return out;
}

bool StringSetByteAt(const KelText& text, int64_t index, int32_t byte, std::string& out) {
    if (index < 1 || index > static_cast<int64_t>(text.size)) return false;
    out.assign(text.View());
    out[static_cast<size_t>(index - 1)] = static_cast<char>(byte & 0xFF);
    // A NUL ends the text.
    out.resize(std::strlen(out.c_str()));
    return true;
}

bool StringReplace(const KelText& text, const KelText& what, const KelText& with, bool all, std::string& out) {
    if (what.size == 0) return false;
    MatchFinder finder(text, what.View());
    size_t copied = 0;
    bool replaced = false;
    while (finder.Next()) {
        if (!replaced) out.reserve(text.size);
        CheckStringSize(uint64_t{out.size()} + (finder.offset - copied) + with.size);
        out.append(text.data + copied, finder.offset - copied).append(with.View());
        replaced = true;
        // Past the occurrence: matches never overlap, and the inserted text is not scanned.
        finder.offset += what.size;
        copied = finder.offset;
        if (!all) break;
    }
    if (!replaced) return false;
    CheckStringSize(uint64_t{out.size()} + (text.size - copied));
    out.append(text.data + copied, text.size - copied);
    return true;
}

std::string StringRepeat(const KelText& text, int64_t count) {
    if (count <= 0 || text.size == 0) return {};
    CheckStringSize(static_cast<uint64_t>(count) * text.size);
    std::string out;
    out.reserve(static_cast<size_t>(count) * text.size);
    for (int64_t i = 0; i < count; i++) out.append(text.View());
    return out;
}

std::string StringFilter(const KelText& text, CharFilter filter) {
    const bool letters = filter != CharFilter::kDigits;
    const bool digits = filter != CharFilter::kLetters;
    std::string out;
    // Bytes of multi-byte characters are all 0x80 or above, so a byte test drops whole characters.
    for (char c : text.View()) {
        const bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool isDigit = c >= '0' && c <= '9';
        if ((letters && isLetter) || (digits && isDigit)) out.push_back(c);
    }
    return out;
}

std::string HashToNewline(const KelText& text) {
    std::string out;
    out.reserve(text.size);
    bool escaped = false;
    // Bytes suffice: '#' and '\\' never occur inside a multi-byte character.
    for (size_t i = 0; i < text.size; i++) {
        const char c = text.data[i];
        if (c == '\\') {
            escaped = true;
            out.push_back(c);
            continue;
        }
        if (c == '#' && !escaped) {
            // Each mark grows the text by a byte.
            CheckStringSize(uint64_t{out.size()} + 2 + (text.size - i - 1));
            out.append("\r\n");
        } else {
            out.push_back(c);
        }
        escaped = false;
    }
    return out;
}

std::string Chr(int32_t codePoint) {
    // Not validated: surrogates and values past U+10FFFF are encoded from their low 21 bits.
    if (codePoint <= 0x7F) {
        const char byte = static_cast<char>(codePoint & 0x7F);
        return byte == 0 ? std::string() : std::string(1, byte);
    }
    const uint32_t c = static_cast<uint32_t>(codePoint);
    std::string out;
    if (c <= 0x7FF) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else if (c <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    return out;
}

std::string AnsiChar(int32_t byte) {
    const char b = static_cast<char>(byte & 0xFF);
    return b == 0 ? std::string() : std::string(1, b);
}

}  // namespace tw
