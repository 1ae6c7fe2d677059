// Transparent text in the bitmap font, drawn into memory bitmaps and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/bitmap_font.h"
#include "draw/primitives.h"
#include "tests/draw/canvas.h"

namespace {

constexpr COLORREF kBackground = RGB(0xb4, 0xb4, 0xb8);
constexpr COLORREF kInk = RGB(0x1c, 0x1c, 0x2a);
constexpr COLORREF kOtherInk = RGB(0x28, 0x50, 0xb8);

// Where text should be inked, worked out from the descriptor alone.
std::vector<bool> expected_ink(int width, int height, int x, int y, const std::string& text) {
  const BitmapFont* font = builtin_font();
  // One flag per pixel, row by row, so that index py * width + px matches the order of
  // canvas.pixels().
  std::vector<bool> out(static_cast<size_t>(width) * height, false);
  for (size_t i = 0; i < text.size(); i++) {
    // Where char is signed, byte 0xb0 would come out as -80 and never equal 176, so it goes
    // through unsigned char first.
    const int code = static_cast<unsigned char>(text[i]);
    int g = code - font->first_char;
    // The degree sign is stored just past the counted glyphs, at index glyph_count. Other codes
    // from 127 up borrow the underscore. A code below first_char would give a negative index, so
    // callers must not pass control codes.
    if (code == 176)
      g = font->glyph_count;
    else if (code >= 127)
      g = '_' - font->first_char;
    for (int row = 0; row < font->height; row++) {
      for (int col = 0; col < font->glyph_width[g]; col++) {
        const int bit = font->glyph_x[g] + col;
        // The leftmost pixel is the highest bit of its byte: column 10 of the strip is byte 1,
        // mask 0x20.
        if ((font->strip_bits[row * font->strip_stride + bit / 8] & (0x80 >> (bit % 8))) == 0) continue;
        const int px = x + col, py = y + row;
        if (px >= 0 && px < width && py >= 0 && py < height) out[py * width + px] = true;
      }
    }
    x += font->glyph_advance[g];
    // Kerning moves the glyphs that follow: with "Tj" at x = 3, T advances 6 and the pair takes
    // back 1, so j starts at 8.
    if (i + 1 < text.size()) x += kerning(text[i], text[i + 1]);
  }
  return out;
}

// Columns holding any ink of the colour, leftmost and rightmost; {-1, -1} if none.
std::pair<int, int> inked_columns(const Canvas& canvas, COLORREF ink) {
  const std::vector<COLORREF> pixels = canvas.pixels();
  int first = -1, last = -1;
  // Columns form the outer loop, so one hit settles a column and the last column hit is the
  // rightmost.
  for (int x = 0; x < canvas.width; x++) {
    for (int y = 0; y < canvas.height; y++) {
      if (pixels[y * canvas.width + x] == ink) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

// The installed font is state shared outside the fixture, so it is put in before a test and
// released after it. A failed install ends the test before its body runs.
class TextOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(font_install(builtin_font())); }
  void TearDown() override { font_release(); }
};

TEST_F(TextOutput, GlyphsLandWhereTheStripSays) {
  const char* texts[] = {"Tj",       "amp",  "model output", "33144hz > 33144hz", "$0F",
                         "-24.0 st", "400%", "{[(|)]}",      "\xb0\x7f",          "fa,"};
  for (const char* text : texts) {
    Canvas canvas(120, 16);
    canvas.clear(kBackground);
    draw_text(canvas.dc, 3, 2, text, kInk, TA_LEFT);
    const std::vector<bool> ink = expected_ink(canvas.width, canvas.height, 3, 2, text);
    const std::vector<COLORREF> pixels = canvas.pixels();
    // Wrong pixels are counted, not reported singly, so a shifted glyph gives one failure for the
    // text. Background pixels count too, which catches a filled box behind the glyphs.
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); i++) wrong += pixels[i] != (ink[i] ? kInk : kBackground);
    EXPECT_EQ(wrong, 0) << '"' << text << '"';
  }
}

TEST_F(TextOutput, RightAlignedTextEndsWithItsGap) {
  std::vector<std::string> texts = {"amp", "pitch", "+24db", "rendering", "44100hz stereo"};
  for (char c = 'a'; c <= 'z'; c++) texts.push_back(std::string("x") + c);
  for (char c = 'A'; c <= 'Z'; c++) texts.push_back(std::string("x") + c);
  for (const std::string& text : texts) {
    Canvas canvas(90, 14);
    canvas.clear(kBackground);
    draw_text(canvas.dc, 80, 1, text.c_str(), kInk, TA_RIGHT);
    const auto [first, last] = inked_columns(canvas, kInk);
    // The text's box ends before x = 80, and its last column, 79, is the blank gap after the final
    // glyph. "amp" is 22 wide, so its ink runs from 58 to 78.
    EXPECT_EQ(last, 78) << '"' << text << '"';
    EXPECT_EQ(first, 80 - text_width(text.c_str())) << '"' << text << '"';
  }
}

TEST_F(TextOutput, OverprintedTextsBothStayVisible) {
  Canvas canvas(40, 14);
  canvas.clear(kBackground);
  draw_text(canvas.dc, 2, 1, "amp", kInk, TA_LEFT);
  draw_text(canvas.dc, 2, 1, "pitch", kOtherInk, TA_LEFT);
  const std::vector<bool> first = expected_ink(canvas.width, canvas.height, 2, 1, "amp");
  const std::vector<bool> second = expected_ink(canvas.width, canvas.height, 2, 1, "pitch");
  const std::vector<COLORREF> pixels = canvas.pixels();
  int first_only = 0, wrong = 0;
  for (size_t i = 0; i < pixels.size(); i++) {
    const COLORREF want = second[i] ? kOtherInk : first[i] ? kInk : kBackground;
    wrong += pixels[i] != want;
    first_only += !second[i] && first[i];
  }
  EXPECT_EQ(wrong, 0);
  // Had the second text covered all of the first, an opaque background would give the same pixels
  // and the check above would prove nothing.
  EXPECT_GT(first_only, 10) << "the first text must still show between the second's strokes";
}

TEST_F(TextOutput, EmptyTextTouchesNothing) {
  Canvas canvas(10, 14);
  canvas.clear(kBackground);
  // These colours differ from the ones being drawn, so a context left changed shows up below.
  SetTextColor(canvas.dc, RGB(1, 2, 3));
  SetBkColor(canvas.dc, RGB(4, 5, 6));
  const HGDIOBJ brush = GetCurrentObject(canvas.dc, OBJ_BRUSH);
  draw_text(canvas.dc, 5, 0, "", kInk, TA_LEFT);
  draw_text(canvas.dc, 5, 0, "", kInk, TA_RIGHT);
  EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(canvas.dc), RGB(4, 5, 6));
  EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), brush);
  for (COLORREF p : canvas.pixels()) ASSERT_EQ(p, kBackground);
}

TEST_F(TextOutput, RestoresTheContextAfterDrawing) {
  Canvas canvas(30, 14);
  canvas.clear(kBackground);
  SetTextColor(canvas.dc, RGB(1, 2, 3));
  SetBkColor(canvas.dc, RGB(4, 5, 6));
  const HGDIOBJ brush = GetCurrentObject(canvas.dc, OBJ_BRUSH);
  draw_text(canvas.dc, 1, 0, "kiv", kInk, TA_LEFT);
  EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(canvas.dc), RGB(4, 5, 6));
  EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), brush);
}

TEST_F(TextOutput, ColourChangesBetweenCalls) {
  // kInk comes back after another colour, so a colour kept from an earlier call would show.
  const COLORREF colours[] = {kInk, kOtherInk, kInk, RGB(0xa8, 0x10, 0x10)};
  for (COLORREF colour : colours) {
    Canvas canvas(12, 14);
    canvas.clear(kBackground);
    draw_text(canvas.dc, 1, 0, "W", colour, TA_LEFT);
    EXPECT_EQ(inked_columns(canvas, colour), std::make_pair(1, 7)) << std::hex << colour;
  }
}

TEST_F(TextOutput, SameImagesAndNothingForControlCodes) {
  struct Pair {
    const char* a;
    const char* b;
  };
  const Pair pairs[] = {{"O", "0"}, {"\x7f", "_"}, {"\xe9", "_"}, {"a\tb", "ab"}};
  for (const Pair& p : pairs) {
    Canvas first(20, 14), second(20, 14);
    first.clear(kBackground);
    second.clear(kBackground);
    draw_text(first.dc, 2, 0, p.a, kInk, TA_LEFT);
    draw_text(second.dc, 2, 0, p.b, kInk, TA_LEFT);
    EXPECT_EQ(first.pixels(), second.pixels()) << p.a << " / " << p.b;
    // Two blank canvases would also be equal, so one must be shown to hold ink.
    EXPECT_NE(inked_columns(first, kInk).first, -1);
  }
  Canvas tab(10, 14);
  tab.clear(kBackground);
  draw_text(tab.dc, 2, 0, "\t", kInk, TA_LEFT);
  for (COLORREF pixel : tab.pixels()) ASSERT_EQ(pixel, kBackground);
}

TEST(TextWithoutFont, DrawsNothing) {
  // With no fixture here, the test itself drops whatever font an earlier one may have left.
  font_release();
  Canvas canvas(30, 14);
  canvas.clear(kBackground);
  draw_text(canvas.dc, 1, 0, "amp", kInk, TA_LEFT);
  for (COLORREF pixel : canvas.pixels()) ASSERT_EQ(pixel, kBackground);
}

}  // namespace
