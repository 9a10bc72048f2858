/*
 * Measures, wraps, aligns and draws text with a font chosen through shared state. The draw and
 * measuring calls first run ResolveDrawFont, which sets gCurrentFont; BreakTextLines then measures
 * with that font and fills a TextLineList that the caller walks line by line. LayoutTextBox and
 * DrawTextLines form a second path: the first stores offsets and gaps in the lines, the second
 * draws them, both with whatever gCurrentFont holds at the time. The alignment globals affect the
 * first path, while the text box takes its alignment as an argument.
 */
#include "fontmanager/FontManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/Render/DrawColour.h"
#include "twfont/CFontTW.h"
#include "twfont/FontMath.h"

namespace tw {

namespace {

constexpr uint32_t kLF = 10;
constexpr uint32_t kCR = 13;

int32_t gDrawFont = -1;
// BreakTextLines, LayoutTextBox and DrawTextLines read this through Current(), not gDrawFont, so a
// change of draw font reaches them only after ResolveDrawFont or SetCurrentFont has run.
CFontTW* gCurrentFont = nullptr;
int32_t gHAlign = 0;
int32_t gVAlign = 0;

bool IsLineBreak(uint32_t c) { return c == kLF || c == kCR; }

CFontTW* Current() {
    if (!gCurrentFont) gCurrentFont = GetBuiltinFont();
    return gCurrentFont;
}

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The horizontal offset of a line of width w under the alignment, in whole pixels.
int32_t AlignOffset(int32_t w) {
    // The division drops the fraction, so a width of 7 shifts the line by -3 and glyphs stay on
    // whole pixels.
    if (gHAlign == 1) return -(w / 2);
    // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow; the largest
    // value stands in.
    if (gHAlign == 2) return w == INT32_MIN ? INT32_MAX : -w;
    return 0;
}

}  // namespace

void SetDrawFont(int32_t index) { gDrawFont = GetFont(index) ? index : -1; }
int32_t GetDrawFont() { return gDrawFont; }

CFontTW* ResolveDrawFont() {
    // The index is looked up again on every call, so the built-in font takes over if GetFont no
    // longer finds the one that SetDrawFont accepted.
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

// Zero counts as a break, while the no-break spaces 160 and 8199 are absent from the ranges, so
// words joined by them stay on one line.
bool IsBreakSpace(uint32_t c) {
    return c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 133 || c == 5760 || c == 6158 || (c >= 8192 && c <= 8198) ||
           (c >= 8200 && c <= 8205) || c == 8232 || c == 8233 || c == 8287 || c == 12288;
}

// Splits text at line breaks and, if width is not negative, also where the current font's glyph
// shifts exceed it. Callers that need the draw font must call ResolveDrawFont first. Null text
// returns before Clear, leaving the list as it was; empty text leaves it empty.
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
            // Measuring restarts from here whenever the second half of a line break pair has been
            // skipped, because lineStart has moved. Leading spaces are stepped over without adding
            // to sum, yet they stay in the stored line, since lineStart does not move past them.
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
                // The skipped character was the last one, so a text ending in CR LF gets no extra
                // empty line.
                if (lineStart >= n) return;
                continue;
            }
            break;
        }
        // The scan stops once sum reaches the limit, so only its last glyph can be too much. With
        // shifts of 8 and a limit of 20 the sums run 8, 16, 24 and pos goes back from 3 to 2; with
        // a limit of 16 it stops at exactly 16 and keeps both glyphs.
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
                // The scan ended inside a word, so look back for a space to break at. Stopping
                // above lineStart keeps a space in the first position from producing an empty
                // line.
                for (int32_t i = pos - 1; i > lineStart; --i)
                    if (buf[i] == 32) {
                        breakAt = i;
                        break;
                    }
                if (breakAt < 0) {
                    // With no space to go back to, the word is not cut: the line runs on to the
                    // next break space or the end of the text and may be wider than the limit.
                    breakAt = pos;
                    while (breakAt < n && !IsBreakSpace(buf[breakAt])) ++breakAt;
                }
            }
        }
        // Spaces before a wrapping point are trimmed from the line, but those before a real line
        // break are kept.
        int32_t end = breakAt;
        if (wrap && !(breakAt < n && IsLineBreak(buf[breakAt])))
            while (end > lineStart && IsBreakSpace(buf[end - 1])) --end;
        // breakAt can equal n, so the decoded buffer needs a writable entry after its last code
        // point.
        buf[breakAt] = 0;
        buf[end] = 0;
        lines.AddLine(buf + lineStart, 0, 0, 0, 0, 0, 0);
        lineStart = breakAt + 1;
    }
}

int32_t StringWidth(const char* text, int32_t width) {
    CFontTW* font = ResolveDrawFont();
    TextLineList lines;
    BreakTextLines(text, width, lines);
    int32_t widest = 0;
    // Measured with the same font that BreakTextLines just used, because ResolveDrawFont made it
    // current. Text without lines gives 0.
    for (TextLine* line = lines.head; line; line = line->next) widest = std::max(widest, font->TextWidth(line->text, 0));
    return widest;
}

int32_t StringHeight(const char* text, int32_t separation, int32_t width) {
    CFontTW* font = ResolveDrawFont();
    TextLineList lines;
    BreakTextLines(text, width, lines);
    if (lines.count == 0) return 0;
    const int32_t lineHeight = font->GetLineHeight();
    if (separation < 0) separation = lineHeight;
    // The last line counts with its full line height and the ones before it with the separation:
    // three lines of height 16 at separation 20 give 16 + 2 * 20 = 56. The 64-bit product is
    // clamped, not wrapped.
    return Saturate(int64_t{lineHeight} + int64_t{separation} * (lines.count - 1));
}

namespace {

// DrawText and DrawTextColour: unit scale, whole-pixel placement.
void DrawLines(float x, float y, const char* text, int32_t separation, int32_t width, const uint32_t* colours,
               float alpha) {
    CFontTW* font = ResolveDrawFont();
    TextLineList lines;
    BreakTextLines(text, width, lines);
    if (separation < 0) separation = font->GetLineHeight();
    // Alignment counts a full separation for every line, the last included, unlike StringHeight:
    // three lines at separation 20 make 60, so y moves up by 60 for alignment 2 and by 30 for 1.
    const int64_t block = int64_t{lines.count} * separation;
    if (gVAlign == 2) y -= static_cast<float>(Saturate(block));
    else if (gVAlign == 1) y -= static_cast<float>(Saturate(block / 2));
    for (TextLine* line = lines.head; line; line = line->next) {
        // An empty line draws nothing but still advances y below, which keeps blank lines visible
        // as gaps.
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
    // The step from one line to the next turns with the text: at angle 0 it points straight down,
    // and at 90 degrees a separation of 20 with yscale 1 moves about 20 to the right and 0 down.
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
            // The alignment shift runs along the rotated baseline (c, -s), at right angles to the
            // line step (s, c), so aligned lines keep a common edge at any angle.
            const float ox = px + c * d, oy = py - s * d;
            // The font's own scale enters the glyph size only; the line step and the alignment
            // shift use the caller's scales alone.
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
    // Null colours select the current draw colour and draw alpha, so the alpha of 1 passed here is
    // not read.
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

// Lays text out in a box and stores each line's position, width and justify gap for DrawTextLines.
// Unwrapped, each paragraph is one line; wrapped, words are added to a line until the next no
// longer fits. Null text returns at once, leaving lines and both outputs untouched.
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
        // Since a whole run of breaks is consumed at once, blank lines between paragraphs vanish;
        // only a text that opens with a break gets an empty paragraph, at its start.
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
            // Added once, to balance the paragraphSpacing that the total below takes off;
            // unwrapped paragraphs are otherwise only lineSpacing apart.
            if (lastParagraph) y += paragraphSpacing;
        }
    } else {
        for (const Paragraph& para : paragraphs) {
            int32_t end = para.start + para.length;
            int32_t p = para.start;
            while (p < end && buf[p] == 32) ++p;
            // A paragraph that is empty or holds only spaces takes up height but adds no line.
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
                        // The space after the last word that fitted becomes the terminator, and
                        // the current word opens the next line.
                        buf[previousEnd] = 0;
                        lines.AddLine(buf + lineStart, 0, y, 0, lineWidth, 0, words);
                        widest = std::max(widest, lineWidth);
                        y += lineHeight + lineSpacing;
                        lineStart = wordStart;
                        lineWidth = wordWidth;
                        words = 1;
                    } else {
                        // A word wider than the box with nothing before it gets a line to itself.
                        // If it ends the paragraph, lineStart moves past end and the closing step
                        // below adds nothing.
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
                    // For "ab   cd", p is 2 and q is 5: two spaces go, "cd" moves to index 3 and
                    // end drops from 7 to 5. The freed entries are zeroed within this paragraph,
                    // so the start positions of later ones remain valid.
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
            // The tail differs only if this paragraph added a line; that line is marked as its
            // last so that justification leaves it alone.
            if (lines.tail != lastLine) {
                lines.tail->endsParagraph = 1;
                y += paragraphSpacing;
            }
        }
    }
    // y has already moved past the last line by both spacings, so they come off again. Two
    // unwrapped lines of height 16 with spacings 2 and 4 bring y to 40, and the total is 34, or 16
    // + 2 + 16.
    const float total = lines.count == 0 ? -(lineSpacing + paragraphSpacing) : y - lineSpacing - paragraphSpacing;

    if (wrap) {
        // The low eight bits of align hold the horizontal mode and the bits above them the
        // vertical one: 258 means vertical 1 (middle) and horizontal 2 (right). Vertical alignment
        // applies only when wrapping.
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
        // Justifying shares the spare width among the gaps between words: a width of 90 in a box
        // of 100 with three words gives 5 per gap. Requiring two words avoids a division by zero,
        // and unwrapped lines, stored with a word count of 0, are never justified.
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

// Pass the charSpacing given to LayoutTextBox and keep the same current font, or the stored
// offsets will not match the drawn widths.
void DrawTextLines(float x, float y, const TextLineList* lines, float charSpacing) {
    if (!lines) return;
    CFontTW* font = Current();
    for (TextLine* line = lines->head; line; line = line->next)
        if (line->text[0] != 0)
            font->DrawStringSpaced(x + line->xOffset, y + line->yOffset, line->text, GetDrawColour() & 0xFFFFFF,
                                   static_cast<float>(GetDrawAlpha()), charSpacing, line->justifyGap);
}

// Draws ten rows whatever count is; rows past it show the placeholder name and a score of 0.
// Scores end at x2 by subtracting their width, which presumes horizontal alignment 0, as DrawText
// applies the global alignment too.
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
