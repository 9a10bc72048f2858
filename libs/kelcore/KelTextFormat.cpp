// Number formatting, trimming and splitting of Kel text.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/Utf8.h"
#include "kelcore/KelString.h"
#include "kelcore/KelTextWalk.h"

namespace tw {

std::string FormatNumber(double value, int32_t total, int32_t decimals) {
    const int64_t precision = std::max<int32_t>(decimals, 0);
    // Summed in 64 bits because two large int32 counts can overflow 32. A total of 5 with 2
    // decimals gives 5 + 2 + 1 = 8, so 3.14159 becomes four spaces and "3.14". The width is only a
    // minimum: a longer number is not cut.
    const int64_t width = int64_t{std::max<int32_t>(total, 0)} + precision + (decimals > 0 ? 1 : 0);
    // The padding alone may pass the limit; the digits pass it only with a precision as large.
    CheckStringSize(static_cast<uint64_t>(width));
    std::string out = fmt::format("{:>{}.{}f}", value, width, precision);
    CheckStringSize(out.size());
    return out;
}

std::string_view TrimSpaceStart(const KelText& text) {
    size_t at = 0;
    while (at < text.size && Utf8IsSpace(text.data + at)) at += StepAt(text, at);
    return {text.data + at, text.size - at};
}

std::string_view TrimSpaceEnd(const KelText& text) {
    // The end of the last character that is not white space.
    size_t end = 0;
    // Walks forward because character boundaries are found by stepping from the start. For "a b"
    // and two spaces, end goes to 1, then 3, and stays there; text of white space alone leaves it
    // at 0.
    for (size_t at = 0; at < text.size;) {
        const size_t step = StepAt(text, at);
        if (!Utf8IsSpace(text.data + at)) end = at + step;
        at += step;
    }
    return {text.data, end};
}

std::string_view TrimPiecesStart(std::string_view text, std::span<const KelText> pieces) {
    for (;;) {
        const KelText* removed = nullptr;
        for (const KelText& piece : pieces) {
            // An empty piece would match forever without shortening the text. The list is searched
            // from its top after each removal, so order matters: "a", "ab" turn "abab" into "bab",
            // while "ab", "a" leave nothing.
            if (piece.size > 0 && text.starts_with(piece.View())) {
                removed = &piece;
                break;
            }
        }
        if (!removed) return text;
        text.remove_prefix(removed->size);
    }
}

std::string_view TrimPiecesEnd(std::string_view text, std::span<const KelText> pieces) {
    for (;;) {
        const KelText* removed = nullptr;
        for (const KelText& piece : pieces) {
            if (piece.size > 0 && text.ends_with(piece.View())) {
                removed = &piece;
                break;
            }
        }
        if (!removed) return text;
        text.remove_suffix(removed->size);
    }
}

std::vector<std::string_view> SplitText(const KelText& text, std::span<const KelText> delimiters, bool removeEmpty,
                                        int64_t maxSplits) {
    std::vector<std::string_view> pieces;
    // Stays SIZE_MAX when no delimiter has any bytes; both split paths are then skipped and the
    // whole text is one piece.
    size_t shortest = SIZE_MAX;
    for (const KelText& d : delimiters)
        if (d.size > 0) shortest = std::min(shortest, d.size);

    size_t pieceStart = 0;
    size_t at = 0;
    int64_t splits = 0;
    auto addPiece = [&](size_t end) {
        // With removeEmpty and two splits, ",a,,b" gives "a" and ",b": the dropped leading piece
        // used up the first split.
        if (end > pieceStart || !removeEmpty) pieces.emplace_back(text.data + pieceStart, end - pieceStart);
    };
    if (delimiters.size() == 1 && shortest != SIZE_MAX) {
        // One delimiter: jump from occurrence to occurrence.
        MatchFinder finder(text, delimiters[0].View());
        while (splits < maxSplits && finder.Next()) {
            addPiece(finder.offset);
            finder.offset += delimiters[0].size;
            pieceStart = finder.offset;
            splits++;
        }
        addPiece(text.size);
        return pieces;
    }
    // A step never passes the end of the text, so the unsigned subtraction cannot wrap.
    while (splits < maxSplits && shortest != SIZE_MAX && text.size - at >= shortest) {
        const KelText* found = nullptr;
        for (const KelText& d : delimiters) {
            // The size test comes first to keep memcmp inside the text. With "-" listed before
            // "->", "x->y" splits into "x" and ">y".
            if (d.size > 0 && d.size <= text.size - at && std::memcmp(text.data + at, d.data, d.size) == 0) {
                found = &d;
                break;
            }
        }
        if (found) {
            addPiece(at);
            at += found->size;
            pieceStart = at;
            splits++;
        } else {
            at += StepAt(text, at);
        }
    }
    // The rest is a piece too, so "a," ends with an empty one unless removeEmpty is set.
    addPiece(text.size);
    return pieces;
}

}  // namespace tw
