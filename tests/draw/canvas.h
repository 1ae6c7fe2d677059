#pragma once
// A memory bitmap compatible with the screen, as a panel's back buffer is, and its
// pixels read back with GetDIBits.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "draw/dib_format.h"

struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  int width = 0;
  int height = 0;

  Canvas(int w, int h) : width(w), height(h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    previous = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void clear(COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    const RECT all = {0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  }

  // Pixels as COLORREF values, row by row from the top.
  std::vector<COLORREF> pixels() const {
    std::vector<uint32_t> raw(static_cast<size_t>(width) * height);
    BITMAPINFO info = top_down_rgb32(width, height);
    // GetDIBits wants the bitmap out of any context.
    SelectObject(dc, previous);
    const int rows = GetDIBits(dc, bitmap, 0, height, raw.data(), &info, DIB_RGB_COLORS);
    SelectObject(dc, bitmap);
    std::vector<COLORREF> out(raw.size(), CLR_INVALID);
    if (rows != height) return out;
    for (size_t i = 0; i < raw.size(); i++) {
      const uint32_t p = raw[i];
      out[i] = RGB((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
    }
    return out;
  }
};
