#pragma once
// Fills, frames, bevels and transparent bitmap-font text, in UI units on a panel's
// off-screen bitmap. Colours are palette indexes except where named.
#include <windows.h>

void fill_rect(HDC dc, int left, int top, int right, int bottom, int index);
void fill_rect_rgb(HDC dc, int left, int top, int right, int bottom, COLORREF colour);
void frame_rect(HDC dc, const RECT* rect, int index);
void draw_bevel_lines(HDC dc, const RECT* rect, int colour_a, int colour_b, bool a_last);
void draw_raised_bevel(HDC dc, const RECT* rect);
void draw_sunken_bevel(HDC dc, const RECT* rect);
void draw_inset_box(HDC dc, const RECT* rect);
void draw_text(HDC dc, int x, int y, const char* text, COLORREF colour, int align);  // align TA_LEFT or TA_RIGHT
