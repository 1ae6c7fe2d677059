// Monochrome cursors: the pixel rule on plain arrays, the conversion of cursors made
// here with CreateIconIndirect, and the cache of system cursors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/cursor_convert.h"
#include "draw/cursors.h"
#include "draw/dib_format.h"

namespace {

// Tests how cursors become monochrome, from single pixels up to the lookups by identifier and
// shape. The target format is an AND plane followed by an XOR plane, one bit per pixel; kinds_of
// reads such planes into one letter per pixel, so results compare as strings. A conversion test
// makes a source cursor, passes it to mono_cursor_from, reads the result with read_mono and
// destroys the handles it owns. Handles from mono_system_cursor are compared but not destroyed,
// since later calls return them again. The shape test changes a setting that outlasts the call and
// switches it off at its end.
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
// Mask pixels are 32-bit values here, like the colour pixels; zero means that the cursor's own
// colour is shown.
constexpr uint32_t kMaskOpaque = 0x000000;
constexpr uint32_t kMaskClear = 0xffffff;

// Per pixel: 'B' black, 'W' white, 'T' transparent, 'I' inverting.
char pixel_kind(bool and_bit, bool xor_bit) {
  // The AND bit keeps the screen pixel and the XOR bit then flips it: 0/0 gives black, 0/1 white,
  // 1/0 the unchanged screen, 1/1 the inverted screen.
  if (and_bit) return xor_bit ? 'I' : 'T';
  return xor_bit ? 'W' : 'B';
}

// Expects the AND plane's rows first and the XOR plane's right after, so the XOR bit for row y is
// in row height + y. The result has no line breaks: pixel (x, y) is at y * width + x.
std::string kinds_of(const uint8_t* planes, int width, int height) {
  const int stride = mono_cursor_stride(width);
  std::string out;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // The leftmost pixel is the highest bit: x = 9 is in byte 1 under 0x40.
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      out += pixel_kind(planes[y * stride + x / 8] & bit, planes[(height + y) * stride + x / 8] & bit);
    }
  }
  return out;
}

// One pixel of a test image with the kind it should become; the name identifies it in a failure.
struct PixelCase {
  const char* name;
  uint32_t colour;
  uint32_t mask;
  char expected;
};

// One alpha pixel anywhere turns alpha mode on for the whole image.
TEST(MonoCursorPlanes, AlphaImage) {
  // The cases are the neighbouring pixels of a single image, so the opaque ones put the others
  // into alpha mode too. Both thresholds lie between 127 and 128, for alpha and for brightness.
  // With the weights in thousandths, pure green gives 255 * 587 / 1000, about 149, so white; pure
  // red gives about 76, so black.
  const PixelCase cases[] = {
      {"opaque white", argb(255, 255, 255, 255), kMaskOpaque, 'W'},
      {"opaque grey 128", argb(255, 128, 128, 128), kMaskOpaque, 'W'},
      {"opaque grey 127", argb(255, 127, 127, 127), kMaskOpaque, 'B'},
      {"opaque black", argb(255, 0, 0, 0), kMaskOpaque, 'B'},
      {"edge alpha 127, light", argb(127, 255, 255, 255), kMaskOpaque, 'T'},
      {"edge alpha 1, dark", argb(1, 0, 0, 0), kMaskOpaque, 'T'},
      {"edge alpha 128, dark", argb(128, 20, 20, 20), kMaskOpaque, 'B'},
      {"edge alpha 128, light", argb(128, 250, 250, 250), kMaskOpaque, 'W'},
      {"alpha 0 with colour, mask ignored", argb(0, 255, 255, 255), kMaskOpaque, 'T'},
      {"opaque with a set mask bit", argb(255, 255, 255, 255), kMaskClear, 'W'},
      {"pure green weighs 587", argb(255, 0, 255, 0), kMaskOpaque, 'W'},
      {"pure red weighs 299", argb(255, 255, 0, 0), kMaskOpaque, 'B'},
  };
  std::vector<uint32_t> colour, mask;
  std::string expected;
  for (const PixelCase& c : cases) {
    colour.push_back(c.colour);
    mask.push_back(c.mask);
    expected += c.expected;
  }
  const int width = static_cast<int>(colour.size());
  // Filled with a mixed bit pattern, so a bit that the conversion only sets, or never writes,
  // would show as a wrong pixel.
  std::vector<uint8_t> planes(mono_cursor_stride(width) * 2, 0xaa);
  mono_cursor_planes(colour.data(), mask.data(), width, 1, planes.data());
  const std::string actual = kinds_of(planes.data(), width, 1);
  // Compares pixel by pixel, so that a failure names its case.
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(actual[i], cases[i].expected) << cases[i].name;
}

// The top byte is zero in each of these colours, so no pixel turns alpha mode on and the mask
// decides. A clear pixel then inverts the screen if its colour is light and is transparent if it
// is black. One non-zero mask channel, as in 0x000100, is enough to make a pixel clear.
TEST(MonoCursorPlanes, ImageWithoutAlphaUsesTheMask) {
  const PixelCase cases[] = {
      {"opaque white", 0xffffff, kMaskOpaque, 'W'},          {"opaque black", 0x000000, kMaskOpaque, 'B'},
      {"opaque grey 127", 0x7f7f7f, kMaskOpaque, 'B'},       {"clear black", 0x000000, kMaskClear, 'T'},
      {"clear coloured inverts", 0xffffff, kMaskClear, 'I'}, {"clear, mask only partly set", 0x000000, 0x000100, 'T'},
  };
  std::vector<uint32_t> colour, mask;
  for (const PixelCase& c : cases) {
    colour.push_back(c.colour);
    mask.push_back(c.mask);
  }
  const int width = static_cast<int>(colour.size());
  std::vector<uint8_t> planes(mono_cursor_stride(width) * 2);
  mono_cursor_planes(colour.data(), mask.data(), width, 1, planes.data());
  const std::string actual = kinds_of(planes.data(), width, 1);
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(actual[i], cases[i].expected) << cases[i].name;
}

TEST(MonoCursorPlanes, RowsAreWordAligned) {
  // 17 pixels wide: four bytes a row; the padding stays clear.
  const int width = 17, height = 2;
  std::vector<uint32_t> colour(width * height, argb(255, 255, 255, 255)), mask(width * height, kMaskOpaque);
  // The last pixel of row 0 is the only transparent one; it is also the first bit of the third
  // byte, just before the padding.
  colour[width - 1] = argb(0, 0, 0, 0);
  // Starts with each bit set, so padding that is not cleared explicitly would fail the comparison.
  std::vector<uint8_t> planes(mono_cursor_stride(width) * height * 2, 0xff);
  ASSERT_EQ(mono_cursor_stride(width), 4);
  mono_cursor_planes(colour.data(), mask.data(), width, height, planes.data());
  // Pixel 16 of row 0 has 0x80 in byte 2 of the AND plane and 0 in the XOR plane. In row 1 the
  // same pixel is white, so the bits are the other way round.
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,   // AND
                                         0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0x80, 0x00};  // XOR
  EXPECT_EQ(planes, expected);
  // Rows are rounded up to 16 bits: 64 pixels fill 8 bytes exactly, and a single pixel still takes
  // 2.
  EXPECT_EQ(mono_cursor_stride(64), 8);
  EXPECT_EQ(mono_cursor_stride(1), 2);
}

// Cursors made here, so the test does not depend on the system's own cursor art.
HCURSOR make_colour_cursor(int width, int height, const std::vector<uint32_t>& colour,
                           const std::vector<uint32_t>& mask, int hot_x, int hot_y) {
  // Top-down, so the colour array's first row is the top row, as in the mask built below.
  BITMAPINFO info = top_down_rgb32(width, height);
  HDC screen = GetDC(nullptr);
  void* colour_bits = nullptr;
  HBITMAP colour_bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &colour_bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour_bitmap == nullptr) return nullptr;
  // The section's memory belongs to the bitmap and holds 4 bytes per pixel, so colour must have
  // exactly width * height entries.
  memcpy(colour_bits, colour.data(), colour.size() * 4);
  // The mask as a 1-bit bitmap: a set bit is a clear (transparent) pixel.
  const int stride = mono_cursor_stride(width);
  std::vector<uint8_t> mask_bits(stride * height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      if (mask[y * width + x] != 0) mask_bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  HBITMAP mask_bitmap = CreateBitmap(width, height, 1, 1, mask_bits.data());
  // FALSE makes this a cursor rather than an icon, so the hot spot given here is used.
  ICONINFO icon = {FALSE, static_cast<DWORD>(hot_x), static_cast<DWORD>(hot_y), mask_bitmap, colour_bitmap};
  HCURSOR cursor = CreateIconIndirect(&icon);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded.
  // The caller owns the returned cursor, which is null on failure.
  DeleteObject(colour_bitmap);
  DeleteObject(mask_bitmap);
  return cursor;
}

// What read_mono found. The defaults, with a hot spot of -1 and no kinds, remain if the cursor
// can't be read, so the tests' expectations fail on them.
struct MonoCursor {
  bool monochrome = false;  // no colour image
  int width = 0, height = 0;
  int hot_x = -1, hot_y = -1;
  std::string kinds;
};

// Reads a cursor back as the platform keeps it.
MonoCursor read_mono(HCURSOR cursor) {
  MonoCursor out;
  ICONINFO icon = {};
  if (!GetIconInfo(cursor, &icon)) return out;
  // Without a colour bitmap, the mask bitmap holds both planes, one above the other.
  out.monochrome = icon.hbmColor == nullptr;
  out.hot_x = static_cast<int>(icon.xHotspot);
  out.hot_y = static_cast<int>(icon.yHotspot);
  BITMAP mask = {};
  GetObjectA(icon.hbmMask, sizeof(mask), &mask);
  out.width = mask.bmWidth;
  // The two stacked planes make the mask twice as high as the cursor: 64 rows mean a height of 32.
  out.height = mask.bmHeight / 2;
  std::vector<uint8_t> planes(mono_cursor_stride(out.width) * mask.bmHeight);
  // GetBitmapBits gives word-aligned rows, top row first.
  if (out.monochrome && out.width > 0 &&
      GetBitmapBits(icon.hbmMask, static_cast<LONG>(planes.size()), planes.data()) ==
          static_cast<LONG>(planes.size())) {
    out.kinds = kinds_of(planes.data(), out.width, out.height);
  }
  // GetIconInfo creates new bitmaps for the caller, so both must be deleted here or each read
  // leaks GDI objects.
  if (icon.hbmColor != nullptr) DeleteObject(icon.hbmColor);
  DeleteObject(icon.hbmMask);
  return out;
}

TEST(MonoCursorFrom, AlphaCursor) {
  const int width = 32, height = 32;
  // The mask calls the whole image opaque while the alpha is 0, so the 'T' background below proves
  // that alpha decides.
  std::vector<uint32_t> colour(width * height, argb(0, 0, 0, 0)), mask(width * height, kMaskOpaque);
  struct Spot {
    int x, y;
    uint32_t colour;
    char expected;
  };
  // Repeats the threshold cases on a real cursor and adds the last pixel, (31, 31), and one inside
  // a row, which would expose a mistake in stride or plane offset.
  const Spot spots[] = {
      {0, 0, argb(255, 255, 255, 255), 'W'}, {1, 0, argb(255, 128, 128, 128), 'W'},
      {2, 0, argb(255, 127, 127, 127), 'B'}, {3, 0, argb(127, 255, 255, 255), 'T'},
      {4, 0, argb(128, 10, 10, 10), 'B'},    {5, 0, argb(128, 240, 240, 240), 'W'},
      {31, 31, argb(255, 0, 0, 0), 'B'},     {17, 9, argb(200, 200, 200, 200), 'W'},
  };
  std::string expected(width * height, 'T');
  for (const Spot& s : spots) {
    colour[s.y * width + s.x] = s.colour;
    expected[s.y * width + s.x] = s.expected;
  }
  // Two different hot spot values, so that swapped coordinates would be noticed.
  HCURSOR source = make_colour_cursor(width, height, colour, mask, 5, 7);
  ASSERT_NE(source, nullptr);
  HCURSOR mono = mono_cursor_from(source);
  ASSERT_NE(mono, nullptr);
  ASSERT_NE(mono, source);
  const MonoCursor result = read_mono(mono);
  EXPECT_TRUE(result.monochrome);
  EXPECT_EQ(result.width, width);
  EXPECT_EQ(result.height, height);
  EXPECT_EQ(result.hot_x, 5);
  EXPECT_EQ(result.hot_y, 7);
  EXPECT_EQ(result.kinds, expected);
  DestroyCursor(mono);
  DestroyCursor(source);
}

TEST(MonoCursorFrom, CursorWithoutAlphaKeepsItsInvertingPixels) {
  const int width = 16, height = 16;
  // Starts fully transparent: black under a clear mask. No colour here has an alpha byte, so the
  // mask rule applies, and the four pixels set below cover the kinds other than the background.
  std::vector<uint32_t> colour(width * height, 0), mask(width * height, kMaskClear);
  std::string expected(width * height, 'T');
  colour[0] = 0xffffff, mask[0] = kMaskOpaque, expected[0] = 'W';
  colour[1] = 0x000000, mask[1] = kMaskOpaque, expected[1] = 'B';
  colour[2] = 0xffffff, mask[2] = kMaskClear, expected[2] = 'I';
  colour[3] = 0x808080, mask[3] = kMaskOpaque, expected[3] = 'W';
  HCURSOR source = make_colour_cursor(width, height, colour, mask, 0, 0);
  ASSERT_NE(source, nullptr);
  HCURSOR mono = mono_cursor_from(source);
  ASSERT_NE(mono, source);
  const MonoCursor result = read_mono(mono);
  EXPECT_TRUE(result.monochrome);
  EXPECT_EQ(result.kinds, expected);
  DestroyCursor(mono);
  DestroyCursor(source);
}

TEST(MonoCursorFrom, MonochromeCursorIsCopied) {
  const int width = 16, height = 16;
  // AND plane then XOR plane, two bytes a row.
  std::vector<uint8_t> planes(2 * 2 * height, 0);
  std::string expected;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // The kinds run diagonally, so neighbouring rows differ and a shifted row or swapped plane
      // can't match by chance.
      const char kind = "BWTI"[(x + y) % 4];
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      // The reverse of pixel_kind: 'T' and 'I' have the AND bit, 'W' and 'I' the XOR bit.
      if (kind == 'T' || kind == 'I') planes[y * 2 + x / 8] |= bit;
      if (kind == 'W' || kind == 'I') planes[(height + y) * 2 + x / 8] |= bit;
      expected += kind;
    }
  }
  // Twice the height, as both planes go into one bitmap; the null colour bitmap in the ICONINFO
  // marks the cursor as monochrome.
  HBITMAP mask = CreateBitmap(width, height * 2, 1, 1, planes.data());
  ICONINFO icon = {FALSE, 3, 4, mask, nullptr};
  HCURSOR source = CreateIconIndirect(&icon);
  DeleteObject(mask);
  ASSERT_NE(source, nullptr);
  const MonoCursor original = read_mono(source);
  HCURSOR mono = mono_cursor_from(source);
  ASSERT_NE(mono, nullptr);
  const MonoCursor result = read_mono(mono);
  // Read back first, because the comparison means something only if the platform kept the source
  // monochrome; otherwise the test fails with that reason.
  if (original.monochrome) {
    EXPECT_NE(mono, source) << "a copy of our own";
  } else {
    ADD_FAILURE() << "this platform keeps monochrome cursors as colour images";
  }
  EXPECT_TRUE(result.monochrome);
  EXPECT_EQ(result.kinds, expected);
  EXPECT_EQ(result.hot_x, 3);
  EXPECT_EQ(result.hot_y, 4);
  // If the source itself came back, destroying both handles would destroy one cursor twice.
  if (mono != source) DestroyCursor(mono);
  DestroyCursor(source);
}

TEST(MonoCursorFrom, LargeCursorIsUsedUnchanged) {
  const int size = 128;
  std::vector<uint32_t> colour(size * size, argb(255, 255, 255, 255)), mask(size * size, kMaskOpaque);
  HCURSOR source = make_colour_cursor(size, size, colour, mask, 0, 0);
  ASSERT_NE(source, nullptr);
  // The very same handle comes back at 128 by 128, so a caller must compare before destroying
  // both; here it is destroyed once.
  EXPECT_EQ(mono_cursor_from(source), source);
  DestroyCursor(source);
}

TEST(MonoCursorFrom, NullStaysNull) { EXPECT_EQ(mono_cursor_from(nullptr), nullptr); }

TEST(MonoSystemCursor, UnknownIdentifierGivesTheArrow) {
  // The arrow serves as the reference: an identifier outside the known set must give this same
  // handle, not null and not a second copy.
  HCURSOR arrow = mono_system_cursor(32512);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(mono_system_cursor(100), arrow);
  EXPECT_EQ(mono_system_cursor(0), arrow);
}

TEST(MonoSystemCursor, MadeOnceAndKept) {
  const int ids[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644,
                     32645, 32646, 32648, 32650, 32651, 32631, 32649};
  for (int id : ids) {
    HCURSOR first = mono_system_cursor(id);
    EXPECT_NE(first, nullptr) << id;
    // Equal handles show that the second call made no new cursor.
    EXPECT_EQ(mono_system_cursor(id), first) << id;
  }
  // Without this check, a lookup that gave the arrow for each identifier would pass the loop
  // above.
  EXPECT_NE(mono_system_cursor(32644), mono_system_cursor(32649));
}

TEST(CursorOfShape, FollowsThePixelSetting) {
  cursors_set_pixel(false);
  // With a null instance this is a shared system cursor: repeated loads give the same handle, and
  // it must not be destroyed.
  HCURSOR system_arrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  EXPECT_EQ(cursor_of_shape(CursorShape::Arrow), system_arrow);
  // With the setting off, the resize and hand shapes give the plain system arrow as well.
  EXPECT_EQ(cursor_of_shape(CursorShape::SizeWe), system_arrow);
  EXPECT_EQ(cursor_of_shape(CursorShape::Hand), system_arrow);

  cursors_set_pixel(true);
  // With the setting on, each shape has a monochrome cursor of its own, taken from the same cache
  // as a lookup by number.
  EXPECT_EQ(cursor_of_shape(CursorShape::Arrow), mono_system_cursor(32512));
  EXPECT_EQ(cursor_of_shape(CursorShape::SizeWe), mono_system_cursor(32644));
  EXPECT_EQ(cursor_of_shape(CursorShape::Hand), mono_system_cursor(32649));
  // The setting outlasts this test, so it is left off for whatever runs next.
  cursors_set_pixel(false);
}

}  // namespace
