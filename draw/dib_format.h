#pragma once
// The one pixel format the kit reads and writes bitmaps in: 32-bit, top-down,
// uncompressed (blue in the low byte).
#include <windows.h>

inline BITMAPINFO top_down_rgb32(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}
