// Characters, positions and substring search over Kel text.
#include <algorithm>
#include <cstring>

#include "base/IndexRange.h"
#include "base/Utf8.h"
#include "kelcore/KelString.h"
#include "kelcore/KelTextWalk.h"
#include "twvm/EsErrors.h"
#include "twvm/Leaves.h"

namespace tw {

// Wraps raw bytes as a KelText and answers questions about its characters: how many there are,
// which one stands at a position, and where a needle occurs. Positions are 1-based characters
// while offsets are 0-based bytes, and the functions here convert between them. The ascii flag set
// at creation decides the route: with it, offset and position differ by one and no decoding is
// needed; without it, the text is walked one character at a time from a known boundary. The
// forward searches go through MatchFinder, which rejects byte matches that begin inside a
// character.
KelText MakeKelText(const char* data, size_t storedSize) {
    const void* nul = std::memchr(data, 0, storedSize);
    // The text ends at the first zero byte: stored bytes "ab", 0, "cd" with storedSize 5 give size
    // 2. Without a zero the whole stored size counts.
    const size_t size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : storedSize;
    bool ascii = true;
    for (size_t i = 0; i < size; i++) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    return KelText{data, size, ascii};
}

// Nothing is scanned here, so the caller must know that each byte is below 0x80; a wrong flag
// would make positions count bytes.
KelText MakeAsciiKelText(const char* data, size_t size) { return KelText{data, size, true}; }

// The 64-bit parameter lets a caller pass a computed total before narrowing it. A size equal to
// the limit passes.
void CheckStringSize(uint64_t bytes) {
    if (bytes > VXString::kMaxLength) JS_ThrowRangeError("Invalid string length");
}

int32_t CharCount(const KelText& text) {
    if (text.ascii) return static_cast<int32_t>(text.size);
    int32_t count = 0;
    // Steps by whole characters: "aéb" is 4 bytes and counts 3.
    for (size_t at = 0; at < text.size; at += StepAt(text, at)) count++;
    return count;
}

size_t OffsetOfPosition(const KelText& text, int64_t position) {
    // Clamping before the subtraction makes 0 and negatives mean the first character and keeps
    // INT64_MIN from overflowing. Past the end the result is text.size, which callers test for.
    return SkipChars(text, 0, std::max<int64_t>(position, 1) - 1);
}

std::string_view CharAt(const KelText& text, int64_t position) {
    const size_t at = OffsetOfPosition(text, position);
    if (at >= text.size) return {};
    // A view into the text's own bytes, valid only as long as they are.
    return {text.data + at, StepAt(text, at)};
}

int32_t OrdAt(const KelText& text, int64_t position) {
    const size_t at = OffsetOfPosition(text, position);
    // Past the end gives -1, also for an empty text, where Ord gives 0.
    if (at >= text.size) return -1;
    return static_cast<int32_t>(Utf8DecodeAt(text.data + at));
}

int32_t ByteAt(const KelText& text, int64_t index) {
    // Must come before the clamp, whose upper bound would otherwise be 0, below its lower bound of
    // 1.
    if (text.size == 0) return 0;
    // The index counts bytes, not characters, and is pulled into range: with 3 bytes, 0 reads the
    // first and 9 the third.
    const int64_t at = std::clamp<int64_t>(index, 1, static_cast<int64_t>(text.size)) - 1;
    return static_cast<unsigned char>(text.data[at]);
}

int32_t Ord(const KelText& text) {
    return text.size == 0 ? 0 : static_cast<int32_t>(Utf8DecodeAt(text.data));
}

std::vector<RunCharacter> CharacterRun(const KelText& text, std::optional<double> offset, std::optional<double> length) {
    std::optional<double> start;
    if (offset) start = *offset > 0 ? *offset - 1 : 0.0;  // NaN compares false: the first character
    const IndexRange range = ComputeIndexRange(CharCount(text), start, length);
    // A backward range starts at its highest index, so the lowest is found first: start 4 with
    // count 3 gives 2, and the loop visits 2, 3, 4. Widening to 64 bits comes before the
    // subtraction.
    const int64_t first = range.step > 0 ? range.start : int64_t{range.start} - range.count + 1;
    std::vector<RunCharacter> run;
    run.reserve(static_cast<size_t>(range.count));
    size_t at = OffsetOfPosition(text, first + 1);
    for (int64_t i = 0; i < range.count && at < text.size; i++) {
        const size_t step = StepAt(text, at);
        run.push_back(RunCharacter{{text.data + at, step}, static_cast<int32_t>(first + i + 1)});
        at += step;
    }
    // Characters can only be stepped over forwards, so a backward run is collected in text order
    // and then turned round; each entry keeps its own position.
    if (range.step < 0) std::reverse(run.begin(), run.end());
    return run;
}

// ---- search ----

namespace {

// The first occurrence of the needle's bytes. Short needles, the usual case, are found by their
// first byte, which costs less per call than memmem's set-up; at most four comparisons a byte.
const char* FindBytes(const char* haystack, size_t size, std::string_view needle) {
    if (needle.size() > 4) return static_cast<const char*>(memmem(haystack, size, needle.data(), needle.size()));
    const char* end = haystack + size;
    const char* at = haystack;
    while (static_cast<size_t>(end - at) >= needle.size()) {
        // Looks only at starts where the whole needle still fits: 10 bytes left and a needle of 3
        // leave 8 starts, so the memcmp stays inside the text. The loop condition keeps this
        // subtraction from wrapping.
        at = static_cast<const char*>(std::memchr(at, needle[0], static_cast<size_t>(end - at) - needle.size() + 1));
        if (!at) return nullptr;
        if (std::memcmp(at + 1, needle.data() + 1, needle.size() - 1) == 0) return at;
        at++;
    }
    return nullptr;
}

}  // namespace

// Stays on the match it finds, so a second call without SkipChar reports the same one. An empty
// needle matches at the current character, even at the end, where SkipChar cannot move; loops over
// matches must therefore exclude it.
bool MatchFinder::Next() {
    for (;;) {
        if (text.size - offset < needle.size()) return false;
        size_t hit = offset;
        if (!needle.empty()) {
            const char* found = FindBytes(text.data + offset, text.size - offset, needle);
            if (!found) return false;
            hit = static_cast<size_t>(found - text.data);
        }
        if (text.ascii) {
            position += static_cast<int64_t>(hit - offset);
            offset = hit;
            return true;
        }
        // Counts characters up to the hit. With a 3-byte character at offset 4 and a hit at 5,
        // offset lands on 7, past the hit, and the search resumes there.
        while (offset < hit) {
            offset += StepAt(text, offset);
            position++;
        }
        if (offset == hit) return true;
        // The bytes matched inside a character: go on from the next character.
    }
}

void MatchFinder::SkipChar() {
    if (offset < text.size) {
        offset += StepAt(text, offset);
        position++;
    }
}

int32_t StringPos(const KelText& needle, const KelText& text) {
    // An empty needle is not found here, whereas StringPosExt finds it at its start position.
    if (needle.size == 0 || text.size == 0) return 0;
    MatchFinder finder(text, needle.View());
    return finder.Next() ? static_cast<int32_t>(finder.position) : 0;
}

namespace {

// Where the _ext searches begin: the position max(start, 1), or just after the last character
// when start is past it.
struct SearchStart {
    size_t offset;
    int64_t position;
};
SearchStart StartOf(const KelText& text, int64_t start) {
    const int64_t wanted = std::max<int64_t>(start, 1);
    if (text.ascii) {
        // Capped at the end: "abc" with start 10 gives offset 3 and position 4.
        const size_t offset = static_cast<size_t>(std::min<int64_t>(wanted - 1, static_cast<int64_t>(text.size)));
        return SearchStart{offset, static_cast<int64_t>(offset) + 1};
    }
    SearchStart s{0, 1};
    while (s.position < wanted && s.offset < text.size) {
        s.offset += StepAt(text, s.offset);
        s.position++;
    }
    return s;
}

// The last match of a non-empty needle at or before position `last`, or 0.
int32_t LastMatchUpTo(const KelText& needle, const KelText& text, int64_t last) {
    if (text.ascii) {
        // rfind takes the latest allowed 0-based start, hence last - 1; the cap lets INT64_MAX
        // mean no limit.
        const size_t limit = static_cast<size_t>(std::min<int64_t>(last - 1, static_cast<int64_t>(text.size)));
        const size_t hit = text.View().rfind(needle.View(), limit);
        return hit == std::string_view::npos ? 0 : static_cast<int32_t>(hit + 1);
    }
    // Other text is scanned forwards, keeping the latest match until one lies beyond last.
    MatchFinder finder(text, needle.View());
    int64_t found = 0;
    while (finder.Next() && finder.position <= last) {
        found = finder.position;
        finder.SkipChar();
    }
    return static_cast<int32_t>(found);
}

}  // namespace

int32_t StringPosExt(const KelText& needle, const KelText& text, int64_t start) {
    // A negative start finds nothing, while 0 is treated as 1.
    if (start < 0 || needle.size > text.size) return 0;
    const SearchStart from = StartOf(text, start);
    MatchFinder finder(text, needle.View(), from.offset, from.position);
    return finder.Next() ? static_cast<int32_t>(finder.position) : 0;
}

int32_t StringLastPos(const KelText& needle, const KelText& text) {
    if (text.size == 0) return 0;
    if (needle.size == 0) return CharCount(text);
    return LastMatchUpTo(needle, text, INT64_MAX);
}

int32_t StringLastPosExt(const KelText& needle, const KelText& text, int64_t start) {
    if (start < 0 || needle.size > text.size) return 0;
    const int64_t last = StartOf(text, start).position;
    if (needle.size == 0) return static_cast<int32_t>(last);
    // Only the beginning of the match is limited, not its end: "bc" in "abcabc" gives 5 for start
    // 5 and 2 for start 4.
    return LastMatchUpTo(needle, text, last);
}

int32_t StringCount(const KelText& needle, const KelText& text) {
    if (text.size == 0) return 0;
    if (needle.size == 0) return CharCount(text);
    MatchFinder finder(text, needle.View());
    int32_t count = 0;
    while (finder.Next()) {
        count++;
        // Moves one character, not the needle's length, so overlapping matches count: "aa" in
        // "aaaa" gives 3.
        finder.SkipChar();
    }
    return count;
}

// Whether a character of the text begins at the byte offset, as a character-by-character
// comparison sees it (always so for ASCII).
static bool OnCharacter(const KelText& text, size_t offset) {
    if (text.ascii) return true;
    size_t at = 0;
    while (at < offset) at += StepAt(text, at);
    // The walk lands exactly on the offset only if a character begins there; otherwise it has
    // stepped over it.
    return at == offset;
}

bool StartsWith(const KelText& text, const KelText& prefix) {
    return text.View().starts_with(prefix.View()) && OnCharacter(text, prefix.size);
}

bool EndsWith(const KelText& text, const KelText& suffix) {
    // The byte test must come first: it proves the suffix is no longer than the text, so the
    // subtraction cannot wrap.
    return text.View().ends_with(suffix.View()) && OnCharacter(text, text.size - suffix.size);
}

}  // namespace tw
