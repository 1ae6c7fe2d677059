// Installs a BitmapFont: expands its tables to all 256 byte values, indexes its
// kerning pairs and puts its strip into a memory context for the text blits.
#include "draw/bitmap_font.h"

#include "draw/font_data.h"
#include "draw/font_state.h"
#include "draw/palette.h"

namespace {

FontState g_font;

int glyph_of(const BitmapFont* font, int code) {
  if (code >= font->first_char && code < font->first_char + font->glyph_count) return code - font->first_char;
  for (int j = 0; j < font->extra_count; j++) {
    if (font->extra_chars[j] == code) return font->glyph_count + j;
  }
  return -1;
}

void release_glyph_source() {
  if (g_font.glyph_dc != nullptr) {
    if (g_font.previous_bitmap != nullptr) SelectObject(g_font.glyph_dc, g_font.previous_bitmap);
    DeleteDC(g_font.glyph_dc);
  }
  if (g_font.strip != nullptr) DeleteObject(g_font.strip);
  g_font.glyph_dc = nullptr;
  g_font.strip = nullptr;
  g_font.previous_bitmap = nullptr;
}

}  // namespace

const BitmapFont* builtin_font() {
  static const BitmapFont font = {
      kFontHeight,
      kFontCapTop,
      kFontStripWidth,
      kFontStripStride,
      kFontStripBits.data(),
      kFontFirstChar,
      kFontGlyphCount,
      kFontExtraChars.data(),
      kFontExtraCount,
      kFontGlyphX.data(),
      kFontGlyphBearing.data(),
      kFontGlyphWidth.data(),
      kFontGlyphAdvance.data(),
      kFontKernPairs.data(),
      kFontKernCount,
  };
  return &font;
}

const FontState* font_state() { return &g_font; }

bool font_install(const BitmapFont* font) {
  // A second install replaces the first instead of leaking its bitmap and context.
  release_glyph_source();
  g_font.font = font;
  g_font.pair_count = 0;
  for (int ch = 0; ch < 256; ch++) {
    g_font.strip_x[ch] = 0;
    g_font.bearing[ch] = 0;
    g_font.width[ch] = 0;
    g_font.advance[ch] = 0;
  }
  for (int& p : g_font.pair_index) p = 0;
  if (font == nullptr) return false;

  // Any other printable code draws as the underscore.
  const int underscore = glyph_of(font, '_');
  for (int ch = 0; ch < 256; ch++) {
    int g = glyph_of(font, ch);
    if (g < 0 && ch >= 32) g = underscore;
    if (g < 0) continue;
    g_font.strip_x[ch] = font->glyph_x[g];
    g_font.bearing[ch] = font->glyph_bearing[g];
    g_font.width[ch] = font->glyph_width[g];
    g_font.advance[ch] = font->glyph_advance[g];
  }

  const int n =
      font->kern_count < kFontMaxKernPairs ? (font->kern_count > 0 ? font->kern_count : 0) : kFontMaxKernPairs;
  for (int i = 0; i < n; i++) {
    const uint8_t* triple = font->kern_pairs + 3 * i;
    g_font.pairs[i] = {triple[0], triple[1], static_cast<int8_t>(triple[2])};
  }
  g_font.pair_count = n;
  int p = 0;
  for (int j = 0; j <= 256; j++) {
    while (p < n && g_font.pairs[p].first < j) p++;
    g_font.pair_index[j] = p;
  }

  g_font.strip = CreateBitmap(font->strip_width, font->height, 1, 1, font->strip_bits);
  g_font.glyph_dc = CreateCompatibleDC(nullptr);
  if (g_font.glyph_dc != nullptr && g_font.strip != nullptr) {
    g_font.previous_bitmap = SelectObject(g_font.glyph_dc, g_font.strip);
  }
  palette_colour(0);  // creates the palette if it is not there yet
  if (g_font.glyph_dc == nullptr || g_font.strip == nullptr) {
    release_glyph_source();
    return false;
  }
  return true;
}

int32_t kerning(unsigned char first, unsigned char second) {
  for (int p = g_font.pair_index[first]; p < g_font.pair_index[first + 1]; p++) {
    if (g_font.pairs[p].second == second) return g_font.pairs[p].amount;
  }
  return 0;
}

int32_t text_width(const char* text) {
  int32_t width = 0;
  if (text == nullptr) return 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
    width += g_font.advance[*c];
    if (c[1] != 0 && g_font.pair_count > 0) width += kerning(c[0], c[1]);
  }
  return width;
}

HFONT gui_font() {
  // Text never goes through this object; panels only select it. Without a bitmap font
  // the system's GUI font is the closest thing to select.
  return static_cast<HFONT>(GetStockObject(g_font.font != nullptr ? ANSI_VAR_FONT : DEFAULT_GUI_FONT));
}

int32_t font_cap_top() { return g_font.font != nullptr ? g_font.font->cap_top : 0; }

void font_release() {
  release_glyph_source();
  text_brush_release();
  g_font.font = nullptr;
}
