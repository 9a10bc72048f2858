#include "text/FontManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "render/DrawColour.h"
#include "text/CFontTW.h"
#include "text/FontMath.h"

namespace tw {

namespace {

constexpr uint32_t kLF = 10;
constexpr uint32_t kCR = 13;

int32_t gDrawFont = -1;
CFontTW* gCurrentFont = nullptr;
int32_t gHAlign = 0;
int32_t gVAlign = 0;

constexpr bool IsLineBreak(uint32_t c) { return c == kLF || c == kCR; }

constexpr bool BreakSpace(uint32_t c) {
    return c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 133 || c == 5760 || c == 6158 || (c >= 8192 && c <= 8198) ||
           (c >= 8200 && c <= 8205) || c == 8232 || c == 8233 || c == 8287 || c == 12288;
}

CFontTW* Current() {
    if (!gCurrentFont) gCurrentFont = GetBuiltinFont();
    return gCurrentFont;
}

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The horizontal offset of a line of width w under the alignment, in whole pixels.
int32_t AlignOffset(int32_t w) {
    if (gHAlign == 1) return -(w / 2);
    if (gHAlign == 2) return w == INT32_MIN ? INT32_MAX : -w;
    return 0;
}

}  // namespace

void SetDrawFont(int32_t index) { gDrawFont = GetFont(index) ? index : -1; }
int32_t GetDrawFont() { return gDrawFont; }

CFontTW* ResolveDrawFont() {
    CFontTW* font = GetFont(gDrawFont);
    gCurrentFont = font ? font : GetBuiltinFont();
    return gCurrentFont;
}

CFontTW* GetCurrentFont() { return gCurrentFont; }
void SetCurrentFont(CFontTW* font) { gCurrentFont = font; }

void SetTextHAlign(int32_t align) { gHAlign = align == 1 || align == 2 ? align : 0; }
void SetTextVAlign(int32_t align) { gVAlign = align == 1 || align == 2 ? align : 0; }
int32_t GetTextHAlign() { return gHAlign; }
int32_t GetTextVAlign() { return gVAlign; }

bool IsBreakSpace(uint32_t c) { return BreakSpace(c); }

void BreakTextLines(const char* text, int32_t width, TextLineList& lines) {
    if (!text) return;
    lines.Clear();
    int32_t n = 0;
    uint32_t* buf = lines.Decode(text, &n);
    if (n == 0) return;
    CFontTW* font = Current();
    const int32_t limit = width >= 0 ? width : kNoWrapWidth;
    const bool wrap = limit != kNoWrapWidth;
    uint32_t ended = 0;  // the line break that ended the previous line, 0 for none
    int32_t lineStart = 0;
    while (lineStart < n) {
        int32_t pos = lineStart;
        int64_t sum = 0;
        int32_t scanStart;
        for (;;) {
            pos = lineStart;
            sum = 0;
            if (wrap)
                while (pos < n && buf[pos] == 32) ++pos;
            scanStart = pos;
            if (wrap) {
                while (pos < n && !IsLineBreak(buf[pos]) && sum < limit) sum += font->GetGlyphShift(buf[pos++]);
            } else {
                while (pos < n && !IsLineBreak(buf[pos])) ++pos;
            }
            // CR LF and LF CR are one break; so is a CR followed by several LFs.
            if (scanStart < n && ended != 0 && IsLineBreak(buf[scanStart]) && buf[scanStart] != ended) {
                lineStart = scanStart + 1;
                if (lineStart >= n) return;
                continue;
            }
            break;
        }
        if (wrap && sum > limit) --pos;

        int32_t breakAt;
        if (pos < n && IsLineBreak(buf[pos])) {
            breakAt = pos;
            ended = buf[pos];
        } else {
            ended = 0;
            if (wrap && pos == lineStart) return;  // not even one code point fits
            if (pos == n || IsBreakSpace(buf[pos])) {
                breakAt = pos;
            } else {
                breakAt = -1;
                for (int32_t i = pos - 1; i > lineStart; --i)
                    if (buf[i] == 32) {
                        breakAt = i;
                        break;
                    }
                if (breakAt < 0) {
                    breakAt = pos;
                    while (breakAt < n && !IsBreakSpace(buf[breakAt])) ++breakAt;
                }
            }
        }
        int32_t end = breakAt;
        if (wrap && !(breakAt < n && IsLineBreak(buf[breakAt])))
            while (end > lineStart && IsBreakSpace(buf[end - 1])) --end;
        buf[breakAt] = 0;
        buf[end] = 0;
        lines.AddLine(buf + lineStart, 0, 0, 0, 0, 0, 0);
        lineStart = breakAt + 1;
    }
}

namespace {

struct TextMeasure {
    int32_t widest = 0;
    int32_t lines = 0;
};

// The lines as BreakTextLines makes them, measured with TextWidth.
TextMeasure MeasureByLineList(CFontTW* font, const char* text, int32_t width) {
    TextLineList lines;
    BreakTextLines(text, width, lines);
    TextMeasure m;
    for (TextLine* line = lines.head; line; line = line->next) m.widest = std::max(m.widest, font->TextWidth(line->text, 0));
    m.lines = lines.count;
    return m;
}

// How line breaking sees a character.
enum Kind : uint8_t { kSolid, kBreakSpace, kSpace, kLineBreak };

constexpr Kind KindOf(uint32_t code) {
    if (code == 32) return kSpace;
    if (IsLineBreak(code)) return kLineBreak;
    return BreakSpace(code) ? kBreakSpace : kSolid;
}

constexpr auto kAsciiKinds = [] {
    std::array<Kind, 128> kinds{};
    for (uint32_t c = 0; c < 128; ++c) kinds[c] = KindOf(c);
    return kinds;
}();

// BreakTextLines and TextWidth in one walk over the UTF-8 text: characters are decoded as the walk
// reaches them, an ASCII advance is looked up once per call and kept in a small table, lines are
// broken and measured on the way (only the piece of a word that ran past a break is walked again),
// and nothing is allocated. A line's width is a difference of
// running advance sums, so the walk only takes unscaled fonts whose sums stay small enough for
// TextWidth to add whole numbers; for the rest, and for text that decodes to a zero code point
// (which ends a line's measure early), `fallback` is set and the result is to be discarded.
class FusedMeasure {
public:
    explicit FusedMeasure(CFontTW* f) : font(f) {
        std::fill(std::begin(ascii), std::end(ascii), kUnknown);
        std::fill(std::begin(solidAscii), std::end(solidAscii), kUnknown);
        // Line breaks are never measured: they are not looked up (a missing glyph would be made).
        ascii[kLF] = ascii[kCR] = 0;
    }

    TextMeasure Run(const char* text, int32_t width);
    bool fallback = false;

private:
    // A place in the text: the byte it starts at and the sum of the advances before it.
    struct Cursor {
        const char* p;
        int64_t sum;
    };
    static constexpr int32_t kUnknown = INT32_MIN;

    // Decodes the character at c and moves c past it; false at the end of the text.
    [[gnu::always_inline]] bool Next(Cursor& c, Kind& kind) {
        const auto lead = static_cast<uint8_t>(*c.p);
        const int32_t shift = ascii[lead];
        if (shift == kUnknown) return NextSlow(c, kind);
        ++c.p;
        kind = kAsciiKinds[lead];
        c.sum += shift;
        return true;
    }
    // The end of the text, the first time an ASCII character is met, and every other character.
    [[gnu::noinline]] bool NextSlow(Cursor& c, Kind& kind) {
        const auto lead = static_cast<uint8_t>(*c.p);
        if (lead == 0) return false;
        if (lead < 0x80) {
            ascii[lead] = Shift(lead);
            if (kAsciiKinds[lead] == kSolid) solidAscii[lead] = ascii[lead];
            return Next(c, kind);
        }
        const uint32_t code = Utf8DecodeNext(c.p);
        if (code == 0) return Fail();
        kind = KindOf(code);
        c.sum += Shift(code);
        return true;
    }
    int32_t Shift(uint32_t code) {
        const int32_t shift = font->GetGlyphShift(code);
        largest = std::max(largest, shift < 0 ? -shift : shift);
        return shift;
    }
    // TextWidth adds whole numbers while the running sum stays within what a float holds exactly:
    // a line of that many bytes can never leave it.
    bool Exact(const char* from, const char* to) const {
        return int64_t{largest} * (to - from) <= (int64_t{1} << 24);
    }
    bool Fail() {
        fallback = true;
        return false;
    }

    CFontTW* font;
    // Advances of the ASCII characters met so far; kUnknown for the others, the terminator and
    // every byte that starts a longer sequence.
    int32_t ascii[256];
    int32_t solidAscii[256];  // the same for the characters that are not break spaces
    int32_t largest = 0;  // the largest advance magnitude met
};

TextMeasure FusedMeasure::Run(const char* text, int32_t width) {
    TextMeasure m;
    if (!text) return m;
    if (font->scaleX != 1.0f) {
        fallback = true;
        return m;
    }
    const int32_t limit = width >= 0 ? width : kNoWrapWidth;
    const bool wrap = limit != kNoWrapWidth;
    Kind ended = kSolid;  // set to kLineBreak with endedBy when a line break ended the previous line
    char endedBy = 0;
    Cursor line{text, 0};
    Kind kind = kSolid;
    while (*line.p != 0) {
        // Leading spaces of a wrapped line belong to it but do not count towards the limit.
        Cursor scan = line;
        for (;;) {
            scan = line;
            Cursor t = scan;
            if (wrap)
                while (Next(t, kind) && kind == kSpace) scan = t;
            if (fallback) return m;
            // CR LF and LF CR are one break; so is a CR followed by several LFs.
            t = scan;
            if (ended == kLineBreak && *scan.p != endedBy && Next(t, kind) && kind == kLineBreak) {
                line = t;
                if (*line.p == 0) return m;
                continue;
            }
            break;
        }

        // The last space after the line's first character: where it is, the place after it, and
        // the end of the line's text before it with break spaces trimmed.
        const char* space = scan.p - line.p >= 2 ? scan.p - 1 : nullptr;
        Cursor afterSpace = scan, trimmedBeforeSpace = line;
        Cursor solidEnd = line;  // after the last character that is not a break space
        Cursor pos = scan;
        if (wrap) {
            // Characters are taken while the sum is under the limit, except the one that would
            // take it past.
            const int64_t stop = scan.sum + limit;
            while (pos.sum < stop) {
                // Runs of ASCII letters take the short way.
                const char* from = pos.p;
                int64_t sum = pos.sum;
                for (int32_t shift; (shift = solidAscii[static_cast<uint8_t>(*pos.p)]) != kUnknown;) {
                    if (sum + shift >= stop) {
                        if (sum + shift == stop) {
                            ++pos.p;
                            sum += shift;
                        }
                        break;
                    }
                    ++pos.p;
                    sum += shift;
                }
                pos.sum = sum;
                if (pos.p != from) {
                    solidEnd = pos;
                    if (sum >= stop) break;
                }
                Cursor t = pos;
                if (!Next(t, kind) || kind == kLineBreak || t.sum > stop) break;
                if (kind == kSolid) {
                    solidEnd = t;
                } else if (kind == kSpace && pos.p > line.p) {
                    space = pos.p;
                    afterSpace = t;
                    trimmedBeforeSpace = solidEnd;
                }
                pos = t;
            }
        } else {
            for (Cursor t = pos; Next(t, kind) && kind != kLineBreak; t = pos) pos = t;
        }
        if (fallback) return m;

        Cursor after = pos;
        const bool more = Next(after, kind);
        if (fallback) return m;
        Cursor end = pos;   // where the line's measured text ends
        Cursor next = pos;  // where the next line starts
        bool last = false;
        if (more && kind == kLineBreak) {
            ended = kLineBreak;
            endedBy = *pos.p;
            end = pos;
            next = after;
        } else {
            ended = kSolid;
            if (wrap && pos.p == line.p) return m;  // not even one code point fits
            if (!more || kind != kSolid) {
                end = wrap ? solidEnd : pos;
                next = after;
                last = !more;
            } else if (space) {
                end = trimmedBeforeSpace;
                next = afterSpace;
            } else {
                // No space to break at: the word runs on to the next break space.
                Cursor f = pos, t = pos;
                bool found = false;
                while ((found = Next(t, kind)) && kind == kSolid) f = t;
                if (fallback) return m;
                end = f;
                next = found ? t : f;
                last = !found;
            }
        }
        if (!Exact(line.p, end.p)) {
            fallback = true;
            return m;
        }
        m.widest = std::max(m.widest, static_cast<int32_t>(end.sum - line.sum));
        m.lines += 1;
        if (last) break;
        line = next;
    }
    return m;
}

TextMeasure Measure(CFontTW* font, const char* text, int32_t width) {
    FusedMeasure fused(font);
    const TextMeasure m = fused.Run(text, width);
    return fused.fallback ? MeasureByLineList(font, text, width) : m;
}

}  // namespace

int32_t StringWidth(const char* text, int32_t width) { return Measure(ResolveDrawFont(), text, width).widest; }

int32_t StringHeight(const char* text, int32_t separation, int32_t width) {
    CFontTW* font = ResolveDrawFont();
    const int32_t count = Measure(font, text, width).lines;
    if (count == 0) return 0;
    const int32_t lineHeight = font->GetLineHeight();
    if (separation < 0) separation = lineHeight;
    return Saturate(int64_t{lineHeight} + int64_t{separation} * (count - 1));
}

namespace {

// DrawText and DrawTextColour: unit scale, whole-pixel placement.
void DrawLines(float x, float y, const char* text, int32_t separation, int32_t width, const uint32_t* colours,
               float alpha) {
    CFontTW* font = ResolveDrawFont();
    TextLineList lines;
    BreakTextLines(text, width, lines);
    if (separation < 0) separation = font->GetLineHeight();
    const int64_t block = int64_t{lines.count} * separation;
    if (gVAlign == 2) y -= static_cast<float>(Saturate(block));
    else if (gVAlign == 1) y -= static_cast<float>(Saturate(block / 2));
    for (TextLine* line = lines.head; line; line = line->next) {
        if (line->text[0] != 0) {
            const float left = gHAlign == 0 ? x : x + static_cast<float>(AlignOffset(font->TextWidth(line->text, 0)));
            if (colours)
                font->DrawStringColour(left, y, line->text, colours[0], colours[1], colours[2], colours[3], alpha);
            else
                font->DrawString(left, y, line->text, GetDrawColour() & 0xFFFFFF, static_cast<float>(GetDrawAlpha()));
        }
        y += static_cast<float>(separation);
    }
}

void DrawLinesTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle, const uint32_t* colours, float alpha) {
    CFontTW* font = ResolveDrawFont();
    TextLineList lines;
    BreakTextLines(text, width, lines);
    if (separation < 0) separation = font->GetLineHeight();
    const float a = angle * 0.01745329f;
    const float s = std::sin(a), c = std::cos(a);
    const float stepX = static_cast<float>(separation) * yscale * s;
    const float stepY = static_cast<float>(separation) * yscale * c;
    float px = x, py = y;
    const auto count = static_cast<float>(lines.count);
    if (gVAlign == 2) {
        px -= count * stepX;
        py -= count * stepY;
    } else if (gVAlign == 1) {
        px += count * stepX * -0.5f;
        py += count * stepY * -0.5f;
    }
    for (TextLine* line = lines.head; line; line = line->next) {
        if (line->text[0] != 0) {
            const auto w = static_cast<float>(font->TextWidth(line->text, 0));
            const float d = gHAlign == 1 ? w * xscale * -0.5f : gHAlign == 2 ? -(w * xscale) : 0.0f;
            const float ox = px + c * d, oy = py - s * d;
            const float xs = xscale * font->scaleX, ys = yscale * font->scaleY;
            if (colours)
                font->DrawStringGeneral(ox, oy, line->text, xs, ys, angle, colours[0], colours[1], colours[2],
                                        colours[3], alpha);
            else
                font->DrawStringTransformed(ox, oy, line->text, xs, ys, angle, GetDrawColour() & 0xFFFFFF,
                                            static_cast<float>(GetDrawAlpha()));
        }
        px += stepX;
        py += stepY;
    }
}

}  // namespace

void DrawText(float x, float y, const char* text, int32_t separation, int32_t width) {
    DrawLines(x, y, text, separation, width, nullptr, 1);
}

void DrawTextColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                    uint32_t c3, uint32_t c4, float alpha) {
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawLines(x, y, text, separation, width, colours, alpha);
}

void DrawTextTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                         float yscale, float angle) {
    DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle, nullptr, 1);
}

void DrawTextTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                               float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                               float alpha) {
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle, colours, alpha);
}

void LayoutTextBox(const char* text, TextLineList& lines, int32_t boxWidth, int32_t boxHeight, int32_t align,
                   bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                   float* outHeight) {
    if (!text) return;
    lines.Clear();
    int32_t n = 0;
    uint32_t* buf = lines.Decode(text, &n);
    CFontTW* font = Current();

    // Paragraphs end at runs of line breaks, which become zeros.
    struct Paragraph {
        int32_t start, length;
    };
    std::vector<Paragraph> paragraphs;
    int32_t start = 0;
    for (int32_t i = 0; i < n;) {
        if (!IsLineBreak(buf[i])) {
            ++i;
            continue;
        }
        paragraphs.push_back({start, i - start});
        while (i < n && IsLineBreak(buf[i])) buf[i++] = 0;
        start = i;
    }
    if (start < n) paragraphs.push_back({start, n - start});

    const auto lineHeight = static_cast<float>(font->lineHeight);
    const float spaceWidth = static_cast<float>(font->GetGlyphShift(32)) + charSpacing;
    const auto box = static_cast<float>(boxWidth);
    float y = 0, widest = 0;
    if (!wrap) {
        for (size_t j = 0; j < paragraphs.size(); ++j) {
            const bool lastParagraph = j + 1 == paragraphs.size();
            const auto width = static_cast<float>(font->TextWidth(buf + paragraphs[j].start, charSpacing));
            lines.AddLine(buf + paragraphs[j].start, 0, y, 0, width, lastParagraph ? 1 : 0, 0);
            widest = std::max(widest, width);
            y += lineHeight + lineSpacing;
            if (lastParagraph) y += paragraphSpacing;
        }
    } else {
        for (const Paragraph& para : paragraphs) {
            int32_t end = para.start + para.length;
            int32_t p = para.start;
            while (p < end && buf[p] == 32) ++p;
            if (p == end) {
                y += lineHeight + lineSpacing + paragraphSpacing;
                continue;
            }
            TextLine* lastLine = lines.tail;
            int32_t lineStart = p, words = 0, previousEnd = -1;
            float lineWidth = 0;
            while (p < end) {
                const int32_t wordStart = p;
                while (p < end && buf[p] != 32) ++p;
                const int32_t wordEnd = p;
                const float wordWidth = font->TextWidthN(buf + wordStart, wordEnd - wordStart, charSpacing);
                if (lineWidth + wordWidth > box) {
                    if (words > 0) {
                        buf[previousEnd] = 0;
                        lines.AddLine(buf + lineStart, 0, y, 0, lineWidth, 0, words);
                        widest = std::max(widest, lineWidth);
                        y += lineHeight + lineSpacing;
                        lineStart = wordStart;
                        lineWidth = wordWidth;
                        words = 1;
                    } else {
                        lines.AddLine(buf + wordStart, 0, y, 0, wordWidth, 0, 1);
                        buf[wordEnd] = 0;
                        widest = std::max(widest, wordWidth);
                        y += lineHeight + lineSpacing;
                        lineStart = wordEnd + 1;
                        lineWidth = 0;
                        words = 0;
                    }
                } else {
                    lineWidth += (words > 0 ? spaceWidth : 0) + wordWidth;
                    words += 1;
                }
                previousEnd = wordEnd;
                // Two or more spaces before more text collapse to one.
                int32_t q = p;
                while (q < end && buf[q] == 32) ++q;
                if (q < end && q - p >= 2) {
                    const int32_t removed = q - p - 1;
                    std::memmove(buf + p + 1, buf + q, sizeof(uint32_t) * static_cast<size_t>(end - q));
                    end -= removed;
                    std::fill(buf + end, buf + end + removed, 0u);
                }
                while (p < end && buf[p] == 32) ++p;
            }
            if (lineStart < end) {
                const float width = font->TextWidthN(buf + lineStart, end - lineStart, charSpacing);
                lines.AddLine(buf + lineStart, 0, y, 0, width, 0, words);
                widest = std::max(widest, width);
                y += lineHeight + lineSpacing;
            }
            if (lines.tail != lastLine) {
                lines.tail->endsParagraph = 1;
                y += paragraphSpacing;
            }
        }
    }
    const float total = lines.count == 0 ? -(lineSpacing + paragraphSpacing) : y - lineSpacing - paragraphSpacing;

    if (wrap) {
        const int32_t vertical = align >> 8;
        const float dy = vertical == 2 ? static_cast<float>(boxHeight) - total
                         : vertical == 1 ? (static_cast<float>(boxHeight) - total) * 0.5f
                                         : 0.0f;
        if (dy != 0)
            for (TextLine* line = lines.head; line; line = line->next) line->yOffset += dy;
    }
    const int32_t horizontal = align & 0xFF;
    if (horizontal != 0) {
        const float w = wrap ? box : widest;
        for (TextLine* line = lines.head; line; line = line->next) {
            if (horizontal == 1) line->xOffset = (w - line->width) * 0.5f;
            else if (horizontal == 2) line->xOffset = w - line->width;
            else if (horizontal == 3 && !line->endsParagraph && line->wordCount >= 2)
                line->justifyGap = (w - line->width) / static_cast<float>(line->wordCount - 1);
        }
    }
    if (outWidth) *outWidth = widest;
    if (outHeight) *outHeight = total;
}

void DrawTextLines(float x, float y, const TextLineList* lines, float charSpacing) {
    if (!lines) return;
    CFontTW* font = Current();
    for (TextLine* line = lines->head; line; line = line->next)
        if (line->text[0] != 0)
            font->DrawStringSpaced(x + line->xOffset, y + line->yOffset, line->text, GetDrawColour() & 0xFFFFFF,
                                   static_cast<float>(GetDrawAlpha()), charSpacing, line->justifyGap);
}

void DrawHighscoreRows(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* const* names, const int32_t* scores,
                       int32_t count) {
    const int64_t step = (int64_t{y2} - y1) / 10;
    for (int32_t i = 0; i < 10; ++i) {
        const auto y = static_cast<float>(int64_t{y1} + i * step);
        const bool listed = i < count;
        DrawText(static_cast<float>(x1), y, listed && names[i] ? names[i] : "<nobody>", -1, -1);
        const std::string score = std::to_string(listed ? scores[i] : 0);
        const int32_t w = StringWidth(score.c_str(), -1);
        DrawText(static_cast<float>(int64_t{x2} - w), y, score.c_str(), -1, -1);
    }
}

}  // namespace tw
