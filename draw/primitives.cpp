// Fills, frames, bevels and transparent text in the bitmap font.
#include "draw/primitives.h"

#include "draw/bitmap_font.h"
#include "draw/font_state.h"
#include "draw/palette.h"

namespace {

// Takes the brush where the source is white and keeps the destination where it is black.
constexpr DWORD kRopBrushWhereSource = 0x00E20746;

// Kept between calls so that strings in one colour share a brush; g_text_colour counts only while
// this is non-null.
HBRUSH g_text_brush;
COLORREF g_text_colour;

void fill_with(HDC dc, int left, int top, int right, int bottom, HBRUSH brush) {
  // A null brush would be read as a system colour number.
  if (brush == nullptr) return;
  // FillRect leaves out the right and bottom edges, so a rectangle from t to t + 1 is exactly one
  // row.
  const RECT rect = {left, top, right, bottom};
  FillRect(dc, &rect, brush);
}

}  // namespace

void fill_rect(HDC dc, int left, int top, int right, int bottom, int index) {
  fill_with(dc, left, top, right, bottom, palette_brush(index));
}

// Unlike the shared palette brushes, this brush belongs to the call and is deleted before it
// returns.
void fill_rect_rgb(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  fill_with(dc, left, top, right, bottom, brush);
  if (brush != nullptr) DeleteObject(brush);
}

void frame_rect(HDC dc, const RECT* rect, int index) {
  HBRUSH brush = palette_brush(index);
  if (brush != nullptr) FrameRect(dc, rect, brush);
}

// Colour a takes the top and left edges, b the bottom and right. Each line runs the full side, so
// in a 10 by 10 box at 0, 0 both pairs cover pixel (9, 0).
void draw_bevel_lines(HDC dc, const RECT* rect, int colour_a, int colour_b, bool a_last) {
  const int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  for (int pass = 0; pass < 2; pass++) {
    // The pair drawn second owns the top-right and bottom-left corners.
    const bool pair_a = (pass == 0) != a_last;
    if (pair_a) {
      fill_rect(dc, l, t, r, t + 1, colour_a);
      fill_rect(dc, l, t, l + 1, b, colour_a);
    } else {
      fill_rect(dc, l, b - 1, r, b, colour_b);
      fill_rect(dc, r - 1, t, r, b, colour_b);
    }
  }
}

// The second ring gets only its bottom and right lines, and the interior is left as it was.
void draw_raised_bevel(HDC dc, const RECT* rect) {
  const int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  draw_bevel_lines(dc, rect, 27, 29, false);
  fill_rect(dc, l + 1, b - 2, r - 1, b - 1, 28);
  fill_rect(dc, r - 2, t + 1, r - 1, b - 1, 28);
}

void draw_sunken_bevel(HDC dc, const RECT* rect) {
  const int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  draw_bevel_lines(dc, rect, 29, 27, true);
  fill_rect(dc, l + 1, t + 1, r - 1, t + 2, 28);
  fill_rect(dc, l + 1, t + 1, l + 2, b - 1, 28);
}

// Two nested one-unit rings, so the content area starts two units in from each side.
void draw_inset_box(HDC dc, const RECT* rect) {
  draw_bevel_lines(dc, rect, 28, 27, true);
  const RECT inner = {rect->left + 1, rect->top + 1, rect->right - 1, rect->bottom - 1};
  draw_bevel_lines(dc, &inner, 29, 3, true);
}

// y is the top of the glyph row, not a baseline. With TA_RIGHT x is the right end: a 30-wide text
// at 100 starts at 70.
void draw_text(HDC dc, int x, int y, const char* text, COLORREF colour, int align) {
  const FontState* font = font_state();
  if (text == nullptr) return;
  if (align == TA_RIGHT) x -= text_width(text);
  if (font->glyph_dc == nullptr || font->font == nullptr || text[0] == 0) return;

  // A failed creation leaves the brush null, so the next call tries again even for the same
  // colour.
  if (g_text_brush == nullptr || colour != g_text_colour) {
    if (g_text_brush != nullptr) DeleteObject(g_text_brush);
    g_text_brush = CreateSolidBrush(colour);
    g_text_colour = colour;
  }
  if (g_text_brush == nullptr) return;
  // Ink bits of the 1-bit strip must arrive as white for the raster operation.
  const COLORREF old_text = SetTextColor(dc, RGB(0, 0, 0));
  // A 1-bit source blitted to a colour DC takes the destination's background colour for 1 bits and
  // its text colour for 0 bits.
  const COLORREF old_background = SetBkColor(dc, RGB(255, 255, 255));
  const HGDIOBJ old_brush = SelectObject(dc, g_text_brush);
  const int height = font->font->height;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
    // A code of zero width draws nothing but still advances x.
    if (font->width[*c] != 0) {
      BitBlt(dc, x + font->bearing[*c], y, font->width[*c], height, font->glyph_dc, font->strip_x[*c], 0,
             kRopBrushWhereSource);
    }
    x += font->advance[*c];
    if (c[1] != 0 && font->pair_count > 0) x += kerning(c[0], c[1]);
  }
  // GDI does not delete a brush that is selected into a DC, so it must come out before a later
  // release.
  SelectObject(dc, old_brush);
  SetBkColor(dc, old_background);
  SetTextColor(dc, old_text);
}

void text_brush_release() {
  if (g_text_brush != nullptr) DeleteObject(g_text_brush);
  g_text_brush = nullptr;
}
