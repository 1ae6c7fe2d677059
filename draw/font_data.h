#pragma once
// The interface's built-in 1-bit font as plain data (no platform headers), so that
// native tools can read it too. Glyph tables hold the 95 codes from 32 and then
// the degree sign.
#include <array>
#include <cstdint>

constexpr int kFontHeight = 12;
constexpr int kFontCapTop = 2;
constexpr int kFontStripWidth = 423;
constexpr int kFontStripStride = 54;  // bytes per row, whole 16-bit words
constexpr int kFontFirstChar = 32;
constexpr int kFontGlyphCount = 95;
constexpr int kFontExtraCount = 1;
constexpr int kFontTableSize = kFontGlyphCount + kFontExtraCount;
constexpr int kFontKernCount = 138;
constexpr int kFontStripBytes = kFontHeight * kFontStripStride;
constexpr int kFontKernBytes = kFontKernCount * 3;
constexpr unsigned char kFontDegree = 176;  // the degree sign in the Western code page

extern const std::array<uint8_t, kFontStripBytes> kFontStripBits;  // MSB leftmost, 1 = ink
extern const std::array<uint8_t, kFontExtraCount> kFontExtraChars;
extern const std::array<int16_t, kFontTableSize> kFontGlyphX;
extern const std::array<int8_t, kFontTableSize> kFontGlyphBearing;
extern const std::array<uint8_t, kFontTableSize> kFontGlyphWidth;
extern const std::array<uint8_t, kFontTableSize> kFontGlyphAdvance;
extern const std::array<uint8_t, kFontKernBytes> kFontKernPairs;  // first, second, signed amount
