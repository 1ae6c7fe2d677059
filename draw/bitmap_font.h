#pragma once
// The 1-bit bitmap font: one glyph strip with per-glyph tables and kerning pairs.
#include <windows.h>

#include <cstdint>

struct BitmapFont {
  int32_t height;
  int32_t cap_top;
  int32_t strip_width;
  int32_t strip_stride;
  const uint8_t* strip_bits;  // height rows of strip_stride bytes, MSB leftmost, 1 = ink
  int32_t first_char;
  int32_t glyph_count;
  const uint8_t* extra_chars;
  int32_t extra_count;
  const int16_t* glyph_x;
  const int8_t* glyph_bearing;
  const uint8_t* glyph_width;
  const uint8_t* glyph_advance;
  const uint8_t* kern_pairs;  // (first, second, signed amount) triples sorted by first
  int32_t kern_count;
};

const BitmapFont* builtin_font();  // the interface's font

bool font_install(const BitmapFont* font);
int32_t text_width(const char* text);
int32_t kerning(unsigned char first, unsigned char second);
HFONT gui_font();
void font_release();
int32_t font_cap_top();  // the installed font's vertical offset (0 without a font)
