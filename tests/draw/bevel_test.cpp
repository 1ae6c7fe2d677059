// Fills, frames and bevels drawn into a memory bitmap and read back pixel by pixel.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "draw/palette.h"
#include "draw/primitives.h"
#include "tests/draw/canvas.h"

namespace {

// Checks the GDI drawing primitives by the pixels they leave behind. A test clears a Canvas to
// this background, draws on its device context, then has map_of turn the bitmap into rows of
// letters to compare with a picture built by joined. A pixel the primitive left alone therefore
// shows as '.', so drawing too much fails as clearly as drawing too little. The last test compares
// raw colours, as its colours have no letter.
constexpr COLORREF kBackground = RGB(1, 2, 3);  // in no palette entry

// Map letters: '.' untouched, 'L' 27 light, 'S' 28 shade, 'O' 29 outline, 'P' 3 panel grey,
// 'R' 9 red, 'B' 15 blue.
COLORREF colour_of(char letter) {
  static const std::map<char, int> indexes = {{'L', 27}, {'S', 28}, {'O', 29}, {'P', 3}, {'R', 9}, {'B', 15}};
  if (letter == '.') return kBackground;
  // at() throws on a letter outside the table, so a mistyped letter can't pass as a colour.
  return palette_colour(indexes.at(letter));
}

// The canvas as a map, for readable failures.
std::string map_of(const Canvas& canvas) {
  static const char letters[] = "LSOPRB";
  const std::vector<COLORREF> pixels = canvas.pixels();
  std::string out;
  for (int y = 0; y < canvas.height; y++) {
    for (int x = 0; x < canvas.width; x++) {
      const COLORREF p = pixels[y * canvas.width + x];
      // Stays '?' for a colour outside the table, which then shows up in the failure text.
      char c = '?';
      if (p == kBackground) c = '.';
      // The scan runs to the end, so if two of these entries had the same colour, the later letter
      // would win.
      for (const char* l = letters; *l != 0; l++) {
        if (p == colour_of(*l)) c = *l;
      }
      out += c;
    }
    out += '\n';
  }
  return out;
}

// Ends each row with a newline, as map_of does, or the two strings could never be equal.
std::string joined(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* row : rows) out += std::string(row) + "\n";
  return out;
}

struct BevelCase {
  const char* name;
  void (*draw)(HDC dc, const RECT* rect);
  std::string expected;
};

TEST(Bevels, TenByTen) {
  const BevelCase cases[] = {
      {"raised", draw_raised_bevel,
       joined({"LLLLLLLLLO", "L.......SO", "L.......SO", "L.......SO", "L.......SO", "L.......SO", "L.......SO",
               "L.......SO", "LSSSSSSSSO", "OOOOOOOOOO"})},
      {"sunken", draw_sunken_bevel,
       joined({"OOOOOOOOOO", "OSSSSSSSSL", "OS.......L", "OS.......L", "OS.......L", "OS.......L", "OS.......L",
               "OS.......L", "OS.......L", "OLLLLLLLLL"})},
      {"inset box", draw_inset_box,
       joined({"SSSSSSSSSS", "SOOOOOOOOL", "SO......PL", "SO......PL", "SO......PL", "SO......PL", "SO......PL",
               "SO......PL", "SOPPPPPPPL", "SLLLLLLLLL"})},
  };
  for (const BevelCase& c : cases) {
    Canvas canvas(10, 10);
    canvas.clear(kBackground);
    const RECT rect = {0, 0, 10, 10};
    c.draw(canvas.dc, &rect);
    EXPECT_EQ(map_of(canvas), c.expected) << c.name;
  }
}

TEST(Bevels, OffsetRectangleLeavesTheRestAlone) {
  Canvas canvas(7, 6);
  canvas.clear(kBackground);
  // Right and bottom are exclusive: columns 2 to 5 and rows 1 to 4, with background left on all
  // four sides.
  const RECT rect = {2, 1, 6, 5};
  draw_raised_bevel(canvas.dc, &rect);
  EXPECT_EQ(map_of(canvas), joined({".......", "..LLLO.", "..L.SO.", "..LSSO.", "..OOOO.", "......."}));
}

TEST(BevelLines, OnePixelTakesTheColourDrawnLast) {
  for (bool a_last : {false, true}) {
    Canvas canvas(3, 3);
    canvas.clear(kBackground);
    const RECT rect = {1, 1, 2, 2};
    // The pixel lies on all four edges at once, so only the drawing order decides between 9 and
    // 15.
    draw_bevel_lines(canvas.dc, &rect, 9, 15, a_last);
    EXPECT_EQ(map_of(canvas), joined({"...", a_last ? ".R." : ".B.", "..."})) << "a_last " << a_last;
  }
}

TEST(BevelLines, CornersFollowTheOrder) {
  for (bool a_last : {false, true}) {
    Canvas canvas(4, 3);
    canvas.clear(kBackground);
    const RECT rect = {0, 0, 4, 3};
    draw_bevel_lines(canvas.dc, &rect, 9, 15, a_last);
    // Top and left take colour 9, right and bottom 15. The order changes just the top right and
    // bottom left corners, where the two colours meet.
    const std::string expected = a_last ? joined({"RRRR", "R..B", "RBBB"}) : joined({"RRRB", "R..B", "BBBB"});
    EXPECT_EQ(map_of(canvas), expected) << "a_last " << a_last;
  }
}

TEST(Fills, PaletteFrameAndFreeColour) {
  Canvas canvas(6, 5);
  canvas.clear(kBackground);
  // Covers columns 1 and 2 of row 1 only, as the right and bottom edges are exclusive.
  fill_rect(canvas.dc, 1, 1, 3, 2, 9);
  const RECT frame = {2, 2, 6, 5};
  frame_rect(canvas.dc, &frame, 15);
  fill_rect_rgb(canvas.dc, 0, 4, 1, 5, palette_colour(3));
  EXPECT_EQ(map_of(canvas), joined({"......", ".RR...", "..BBBB", "..B..B", "P.BBBB"}));
}

TEST(Fills, FreeColourBrushIsNotKept) {
  Canvas canvas(2, 1);
  canvas.clear(kBackground);
  fill_rect_rgb(canvas.dc, 0, 0, 1, 1, RGB(10, 200, 30));
  // A second, different colour follows at once: a brush held over from the first call would paint
  // this pixel wrong.
  fill_rect_rgb(canvas.dc, 1, 0, 2, 1, RGB(200, 10, 30));
  const std::vector<COLORREF> pixels = canvas.pixels();
  EXPECT_EQ(pixels[0], RGB(10, 200, 30));
  EXPECT_EQ(pixels[1], RGB(200, 10, 30));
  // The context's own brush is untouched.
  EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
}

}  // namespace
