// The walkers that the string engine's files share: character steps and the substring finder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Utf8.h"
#include "kelcore/KelString.h"

namespace tw {

// Bytes of the character at the offset (below text.size): the decoder stops at the 0 that ends
// the text, so a step never passes it.
inline size_t StepAt(const KelText& text, size_t offset) {
    if (text.ascii) return 1;
    return static_cast<size_t>(Utf8SequenceLength(text.data + offset));
}

// The offset `count` characters on from `offset`, stopping at the end.
inline size_t SkipChars(const KelText& text, size_t offset, int64_t count) {
    if (count <= 0) return offset;
    if (text.ascii) return offset + static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(text.size - offset)));
    while (count > 0 && offset < text.size) {
        offset += StepAt(text, offset);
        count--;
    }
    return offset;
}

// Finds, in order, the characters of a text where the needle's bytes begin. Start it at a
// character (its offset and 1-based position); Next stops on a match at or after the current
// character, SkipChar moves one character on.
struct MatchFinder {
    MatchFinder(const KelText& t, std::string_view n, size_t from = 0, int64_t fromPosition = 1)
        : text(t), needle(n), offset(from), position(fromPosition) {}

    bool Next();
    void SkipChar();

    const KelText& text;
    std::string_view needle;
    size_t offset;
    int64_t position;
};

}  // namespace tw
