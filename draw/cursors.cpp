// Monochrome versions of the system cursors for the pixel style, made once each.
#include "draw/cursors.h"

#include "draw/cursor_convert.h"
#include "draw/dib_format.h"

namespace {

constexpr int kCursorSlots = 15;
// The arrow must stay first: slot_of answers 0 for an id that is not listed.
constexpr int kCursorIds[kCursorSlots] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644,
                                          32645, 32646, 32648, 32650, 32651, 32631, 32649};
constexpr int kArrowId = 32512;
constexpr int kSizeWeId = 32644;
constexpr int kHandId = 32649;

HCURSOR g_cache[kCursorSlots];  // kept for the life of the process
bool g_pixel_cursors;

// Work areas of one conversion; conversions run on the UI thread one at a time.
uint32_t g_colour_pixels[kCursorMaxSize * kCursorMaxSize];
uint32_t g_mask_pixels[kCursorMaxSize * kCursorMaxSize];
// Room for the AND and the XOR mask at the largest size: 8 bytes x 64 rows x 2 = 1024 bytes.
uint8_t g_mono_bits[mono_cursor_stride(kCursorMaxSize) * kCursorMaxSize * 2];

bool read_pixels(HDC screen, HBITMAP bitmap, int width, int height, uint32_t* pixels) {
  BITMAPINFO info = top_down_rgb32(width, height);
  // GetDIBits returns the number of rows copied, so a partial read counts as a failure. A 1-bit
  // mask is expanded to black and white pixels on the way.
  return GetDIBits(screen, bitmap, 0, height, pixels, &info, DIB_RGB_COLORS) == height;
}

// Each failure gives back source, so the caller still has a cursor to show. The bitmaps in icon
// remain the caller's to delete.
HCURSOR convert_colour_cursor(const ICONINFO& icon, HCURSOR source) {
  BITMAP bitmap = {};
  if (GetObjectA(icon.hbmColor, sizeof(bitmap), &bitmap) == 0) return source;
  const int width = bitmap.bmWidth;
  const int height = bitmap.bmHeight;
  // The work areas are fixed at 64 x 64, so this check must come before any pixels are read.
  if (width < 1 || width > kCursorMaxSize || height < 1 || height > kCursorMaxSize) return source;

  HDC screen = GetDC(nullptr);
  const bool read = read_pixels(screen, icon.hbmColor, width, height, g_colour_pixels) &&
                    read_pixels(screen, icon.hbmMask, width, height, g_mask_pixels);
  ReleaseDC(nullptr, screen);
  if (!read) return source;

  mono_cursor_planes(g_colour_pixels, g_mask_pixels, width, height, g_mono_bits);
  HBITMAP planes = CreateBitmap(width, height * 2, 1, 1, g_mono_bits);
  if (planes == nullptr) return source;
  // FALSE makes it a cursor, so the hotspot counts. Without a colour bitmap the mask holds both
  // planes, AND above XOR, hence the double height.
  ICONINFO mono = {FALSE, icon.xHotspot, icon.yHotspot, planes, nullptr};
  HCURSOR result = CreateIconIndirect(&mono);
  // CreateIconIndirect copies the bitmap, so it can go whether or not the call succeeded.
  DeleteObject(planes);
  return result != nullptr ? result : source;
}

int slot_of(int id) {
  for (int slot = 0; slot < kCursorSlots; slot++) {
    if (kCursorIds[slot] == id) return slot;
  }
  return 0;
}

}  // namespace

void mono_cursor_planes(const uint32_t* colour, const uint32_t* mask, int width, int height, uint8_t* out) {
  const int stride = mono_cursor_stride(width);
  for (int i = 0; i < stride * height * 2; i++) out[i] = 0;
  // One pixel with a nonzero alpha byte switches the whole image to alpha. If all are zero the
  // image has no alpha channel, and reading it as one would make every pixel transparent.
  bool alpha_mode = false;
  for (int i = 0; i < width * height; i++) {
    if ((colour[i] >> 24) != 0) alpha_mode = true;
  }
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint32_t pixel = colour[y * width + x];
      const uint32_t alpha = pixel >> 24;
      const uint32_t red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
      const bool transparent = alpha_mode ? alpha < 128 : (mask[y * width + x] & 0xffffff) != 0;
      bool xor_bit;
      if (transparent) {
        // Without alpha, a coloured pixel under a set mask bit inverts the screen.
        xor_bit = !alpha_mode && (pixel & 0xffffff) != 0;
      } else {
        // The weights add up to 1000, so the threshold is a grey of 128. Pure green gives 149685
        // and turns white; pure red gives 76245 and turns black.
        xor_bit = 299 * red + 587 * green + 114 * blue >= 128000;
      }
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      // The (AND, XOR) pairs mean: 0,0 black; 0,1 white; 1,0 screen; 1,1 inverted screen.
      if (transparent) out[y * stride + x / 8] |= bit;
      if (xor_bit) out[(height + y) * stride + x / 8] |= bit;
    }
  }
}

HCURSOR mono_cursor_from(HCURSOR source) {
  ICONINFO icon = {};
  if (source == nullptr || !GetIconInfo(source, &icon)) return source;
  HCURSOR result = source;
  if (icon.hbmColor == nullptr) {
    // Already monochrome: a cursor of our own from the same masks.
    ICONINFO copy = {FALSE, icon.xHotspot, icon.yHotspot, icon.hbmMask, nullptr};
    HCURSOR made = CreateIconIndirect(&copy);
    if (made != nullptr) result = made;
  } else {
    result = convert_colour_cursor(icon, source);
  }
  // GetIconInfo hands over copies of both images, on every path.
  if (icon.hbmColor != nullptr) DeleteObject(icon.hbmColor);
  if (icon.hbmMask != nullptr) DeleteObject(icon.hbmMask);
  return result;
}

// The cache keeps whatever mono_cursor_from returns, which may be the system's own cursor, so
// callers must not destroy the result. A null result is not remembered and is tried again on the
// next call.
HCURSOR mono_system_cursor(int id) {
  const int slot = slot_of(id);
  if (g_cache[slot] != nullptr) return g_cache[slot];
  HCURSOR system = LoadCursorA(nullptr, MAKEINTRESOURCEA(kCursorIds[slot]));
  // The arrow standing in for a missing cursor is cached in the slot asked for, not in the
  // arrow's.
  if (system == nullptr) system = LoadCursorA(nullptr, MAKEINTRESOURCEA(kArrowId));
  g_cache[slot] = mono_cursor_from(system);
  return g_cache[slot];
}

HCURSOR cursor_of_shape(CursorShape shape) {
  if (!g_pixel_cursors) return LoadCursorA(nullptr, MAKEINTRESOURCEA(kArrowId));
  switch (shape) {
    case CursorShape::SizeWe: return mono_system_cursor(kSizeWeId);
    case CursorShape::Hand: return mono_system_cursor(kHandId);
    case CursorShape::Arrow: break;
  }
  return mono_system_cursor(kArrowId);
}

// Takes effect at the next cursor_of_shape call; cursors already converted stay cached when it is
// turned off.
void cursors_set_pixel(bool on) { g_pixel_cursors = on; }
