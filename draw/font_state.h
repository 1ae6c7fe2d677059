#pragma once
// The installed font as the drawing kit sees it: per-byte tables, the kerning index
// and the glyph source context. Shared by the font and text output only.
#include <windows.h>

#include <cstdint>

struct BitmapFont;

constexpr int kFontMaxKernPairs = 512;

struct KernPair {
  uint16_t first;
  uint16_t second;
  int32_t amount;
};

struct FontState {
  const BitmapFont* font;
  int16_t strip_x[256];
  int8_t bearing[256];
  uint8_t width[256];
  int32_t advance[256];
  KernPair pairs[kFontMaxKernPairs];
  int32_t pair_count;
  int32_t pair_index[257];  // pairs of first code a lie in [pair_index[a], pair_index[a + 1])
  HDC glyph_dc;
  HBITMAP strip;
  HGDIOBJ previous_bitmap;
};

const FontState* font_state();
void text_brush_release();  // the cached brush of draw_text, freed with the font
