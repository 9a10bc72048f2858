// The draw colour, alpha and background colour that every 2D drawer reads, the packed colour format
// of vertices (red in bits 0-7, alpha in bits 24-31) and the colour arithmetic shared by the colour
// built-ins and the drawers. The draw depth and the corner-id flag live with the batcher (Batch.h).
#pragma once

#include <cstdint>

namespace tw {

// A fraction as an alpha byte: trunc(fraction × 255) capped at 255; below 0 the low 8 bits of the
// truncated product remain (-0.1 gives 231). NaN and -inf give 0.
uint32_t AlphaFractionToByte(double fraction);

void SetDrawColour(uint32_t colour);        // keeps the draw alpha in the top byte
uint32_t GetDrawColour();                   // (draw alpha << 24) | the colour's low 24 bits
void SetDrawColourWord(uint32_t colour);    // the whole word, alpha byte included (game options)
uint32_t GetDrawColourWord();               // the word as the drawers read it
void SetDrawAlpha(double alpha);
double GetDrawAlpha();
uint32_t GetDrawAlphaByte();

// The value clamped to -16000..16000 (tile positions).
float ClampCoord(float value);
uint32_t MakeColourAlpha(uint32_t colour, double alpha);
uint32_t MakeColourAlphaByte(uint32_t colour, int32_t alpha);
inline uint32_t ConvertColour(uint32_t colour) { return colour; }

// The four corner colours of a quad for a colour and alpha fraction (corner ids applied when the
// flag is set). The array stays valid until the next call.
const uint32_t* GetQuadColours(uint32_t colour, double alpha);

// gpu_set_blendmode's presets (bm_normal 0 .. bm_reverse_subtract 5).
void SetBlendModePreset(int32_t mode);

void SetBackgroundColour(uint32_t colour, double alpha);
uint32_t GetBackgroundColour();

// Channels are red, green, blue(, alpha) bytes.
void MergeColour(uint8_t out[3], const uint8_t a[3], const uint8_t b[3], int32_t amount);
uint32_t MergeColourAmount(uint32_t a, uint32_t b, double amount);
uint32_t BlendColourWeighted(uint32_t a, int32_t weightA, uint32_t b, int32_t weightB);
void ScaleColourRgb(uint8_t out[3], const uint8_t colour[3], double fr, double fg, double fb);
void MultiplyColour(uint8_t out[4], const uint8_t colour[4], double fr, double fg, double fb, double fa);
void HsvToRgb(uint8_t out[3], double hue, double saturation, double value);
// out: hue in degrees 0..360, saturation, value.
void RgbToHsv(double out[3], const uint8_t colour[3]);

// The code points text line breaking breaks at.
bool IsWhitespaceChar(uint32_t codePoint);
inline double GetDisplayFrequency() { return 60.0; }

// Back to the start-up values (tests).
void ResetDrawColourState();

}  // namespace tw
