// Draws the whole built-in font and a set of the interface's own labels, with the
// kit's real text output, into a bitmap and writes it as a BMP file, to look at.
//   font_sheet out.bmp
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "draw/bitmap_font.h"
#include "draw/dib_format.h"
#include "draw/palette.h"
#include "draw/primitives.h"

namespace {

// Widths here are in pixels. At four bytes a pixel a row is always a multiple of four bytes, so
// the BMP needs no row padding.
constexpr int kWidth = 250;
constexpr int kLineHeight = 13;

const char* const kLines[] = {
    " !\"#$%&'()*+,-./0123456789:;<=>?@",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`",
    "abcdefghijklmnopqrstuvwxyz{|}~\xb0",
    "",
    "amp  pitch  low  mid  high  encode",
    "decode  bits  model output  bit reverse",
    "44100hz stereo   33144hz > 33144hz",
    "+0.0 st  $0F  -24.0 st  +24db  400%",
    "rendering  open a wav first  cancel",
    "the quick brown fox jumps over the lazy dog",
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "Tj Ta To Fa F. LT LV Y, Yo fa f, ra \"J",
    "0O 1Il| 5S 8B 2Z g9q rn m vv w",
};

// The header from top_down_rgb32 goes into the file unchanged, so the pixels are written in one
// block in the order they have in memory.
bool write_bmp(const char* path, const uint32_t* pixels, int width, int height) {
  BITMAPFILEHEADER file = {};
  const BITMAPINFOHEADER info = top_down_rgb32(width, height).bmiHeader;
  const DWORD bytes = static_cast<DWORD>(width) * height * 4;
  file.bfType = 0x4d42;
  // The pixels follow the two headers directly, at 14 + 40 = 54 bytes, as a 32-bit BI_RGB image
  // needs no colour table.
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + bytes;
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(&file, sizeof(file), 1, out) == 1 && std::fwrite(&info, sizeof(info), 1, out) == 1 &&
            std::fwrite(pixels, bytes, 1, out) == 1;
  // fclose stands first so that the file is closed even after a failed write. Its own result
  // counts too, as buffered bytes may reach the disk only here.
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: font_sheet out.bmp\n");
    return 2;
  }
  if (!font_install(builtin_font())) {
    std::fprintf(stderr, "font_sheet: cannot install the font\n");
    return 1;
  }
  const int lines = static_cast<int>(sizeof(kLines) / sizeof(kLines[0]));
  // A margin of 4, the text lines, and two sample rows of 20: with 13 lines that is 4 + 169 + 40 =
  // 213.
  const int height = 4 + lines * kLineHeight + 2 * 20;

  BITMAPINFO info = top_down_rgb32(kWidth, height);
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dc == nullptr || bitmap == nullptr) {
    std::fprintf(stderr, "font_sheet: cannot create the bitmap\n");
    return 1;
  }
  HGDIOBJ previous = SelectObject(dc, bitmap);

  // The panel background, as the interface draws on it.
  fill_rect(dc, 0, 0, kWidth, height, 3);
  int y = 2;
  for (const char* line : kLines) {
    // Subtracting font_cap_top() puts the tops of the capitals at y, not the top of the font's
    // cell.
    draw_text(dc, 4, y - font_cap_top(), line, palette_colour(6), TA_LEFT);
    y += kLineHeight;
  }
  // A slider row and a highlighted one: caption in colour 5, value right-aligned.
  for (int row = 0; row < 2; row++) {
    if (row == 1) fill_rect(dc, 2, y, 168, y + 18, 10);
    draw_text(dc, 8, y + 4 - font_cap_top(), row == 0 ? "pitch" : "amp", palette_colour(5), TA_LEFT);
    draw_text(dc, 166, y + 4 - font_cap_top(), row == 0 ? "33144hz > 33144hz" : "400%", palette_colour(6), TA_RIGHT);
    y += 20;
  }
  // GDI may still hold drawing calls in its batch, so they must be flushed before the pixels are
  // read through bits.
  GdiFlush();

  // The pixel memory belongs to the bitmap, so it has to be written out before DeleteObject.
  const bool ok = write_bmp(argv[1], static_cast<const uint32_t*>(bits), kWidth, height);
  // A bitmap cannot be deleted while a device context has it selected, hence the old one goes back
  // first.
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  font_release();
  palette_release();
  if (!ok) {
    std::fprintf(stderr, "font_sheet: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
