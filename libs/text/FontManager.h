// Text layout over the draw font: lines broken at line breaks and, given a width, at word
// boundaries; the measures and the four draws of the draw_text family with the text alignment;
// and the box layout of paragraphs with spacing, wrap and justification with its drawer.
#pragma once

#include <cstdint>

namespace tw {

class CFontTW;
struct TextLineList;

// A width meaning no wrapping (a negative width becomes it).
constexpr int32_t kNoWrapWidth = 10000000;

// The draw font: an index that names no font selects -1, the built-in font.
void SetDrawFont(int32_t index);
int32_t GetDrawFont();
// Makes the draw font's table entry the current font, or the built-in font when it names none.
CFontTW* ResolveDrawFont();
CFontTW* GetCurrentFont();
void SetCurrentFont(CFontTW* font);

// Alignment: horizontal 0 left, 1 centre, 2 right; vertical 0 top, 1 middle, 2 bottom. Values
// other than 1 and 2 are stored as 0.
void SetTextHAlign(int32_t align);
void SetTextVAlign(int32_t align);
int32_t GetTextHAlign();
int32_t GetTextVAlign();

// The break spaces of line breaking (the no-break spaces are not among them).
bool IsBreakSpace(uint32_t codePoint);

// Fills the list with the lines of the UTF-8 text in the current font (a null text leaves the list
// as it is). A width of 0 or more wraps at word boundaries.
void BreakTextLines(const char* text, int32_t width, TextLineList& lines);
// The widest line; 0 without lines.
int32_t StringWidth(const char* text, int32_t width);
// The line height plus separation (the line height when negative) per further line; 0 without lines.
int32_t StringHeight(const char* text, int32_t separation, int32_t width);

// Draw colour and alpha, the alignment, unit scale.
void DrawText(float x, float y, const char* text, int32_t separation, int32_t width);
void DrawTextColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                    uint32_t c3, uint32_t c4, float alpha);
// Scaled and turned as one block about (x, y); angle in degrees.
void DrawTextTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                         float yscale, float angle);
void DrawTextTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                               float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                               float alpha);

// Paragraphs of the text laid out in a box with the current font (unscaled line height). align:
// low byte 0 left, 1 centre, 2 right, 3 justify; bits 8 up 0 top, 1 middle, 2 bottom (with wrap
// only). The widest line and the total height go to the outputs that are not null.
void LayoutTextBox(const char* text, TextLineList& lines, int32_t boxWidth, int32_t boxHeight, int32_t align,
                   bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                   float* outHeight);
// Draws a box layout's lines in the current font, draw colour and alpha.
void DrawTextLines(float x, float y, const TextLineList* lines, float charSpacing);

// Ten rows (y2 - y1) / 10 apart in the draw font, colour, alpha and alignment: the name from x1
// ("<nobody>" past the table's `count` rows) and the score (0 there) ending at x2.
void DrawHighscoreRows(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* const* names, const int32_t* scores,
                       int32_t count);

}  // namespace tw
