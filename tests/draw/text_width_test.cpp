// Installing the built-in font: per-byte tables, kerning look-up and text widths.
#include <gtest/gtest.h>

#include "draw/bitmap_font.h"
#include "draw/font_state.h"

namespace {

class InstalledFont : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(font_install(builtin_font())); }
  void TearDown() override { font_release(); }
};

TEST_F(InstalledFont, TextWidths) {
  struct Case {
    const char* text;
    int width;
  };
  // A width is the sum of the glyph advances plus the kerning between neighbours. A null pointer
  // counts as empty text.
  const Case cases[] = {
      {"Tj", 8},   // 6 + 3 - 1
      {"AV", 12},  // no pair
      {"T.", 7},   // 6 + 2 - 1
      {" ", 2},           {"m", 10},         {"O", 6},
      {"0", 6},           {"\x7f", 6},  // drawn as the underscore
      {"\xff", 6},        {"\xb0", 5},  // the degree sign has a glyph of its own
      {"\t", 0},          {"\x01", 0},       {"", 0},
      {nullptr, 0},       {"T j", 11},  // the space breaks the pair
      {"f,", 7},                        // 6 - 2 + 3
      {"\"J", 4 + 6 - 2}, {"ra", 5 + 6 - 1}, {"amp", 6 + 10 + 6},
  };
  // Streaming a null char pointer is undefined, so the null case prints a word in its place.
  for (const Case& c : cases) EXPECT_EQ(text_width(c.text), c.width) << '"' << (c.text ? c.text : "(null)") << '"';
}

TEST_F(InstalledFont, KerningIsLookedUpByOrderedPair) {
  EXPECT_EQ(kerning('T', 'j'), -1);
  EXPECT_EQ(kerning('j', 'T'), 0);
  EXPECT_EQ(kerning('L', '\''), -2);
  EXPECT_EQ(kerning('f', 'a'), -2);
  EXPECT_EQ(kerning('f', 'b'), 0);
  EXPECT_EQ(kerning('r', 'a'), -1);
  EXPECT_EQ(kerning('z', 'j'), -1);
  EXPECT_EQ(kerning('g', 'j'), 0);
  // The largest and smallest codes are in no pair and still have to give 0.
  EXPECT_EQ(kerning(255, 255), 0);
  EXPECT_EQ(kerning(0, 0), 0);
}

TEST_F(InstalledFont, CodesWithoutAGlyphTakeTheUnderscoreOrNothing) {
  const FontState* state = font_state();
  for (int ch = 0; ch < 256; ch++) {
    SCOPED_TRACE(ch);
    // Only codes below 32 and from 127 up are tested in this loop. 176 is left out because it has
    // an image of its own, as the last check confirms.
    if (ch < 32) {
      EXPECT_EQ(state->width[ch], 0);
      EXPECT_EQ(state->advance[ch], 0);
    } else if (ch >= 127 && ch != 176) {
      EXPECT_EQ(state->strip_x[ch], state->strip_x['_']);
      EXPECT_EQ(state->width[ch], state->width['_']);
      EXPECT_EQ(state->advance[ch], state->advance['_']);
    }
  }
  EXPECT_EQ(state->strip_x['O'], state->strip_x['0']);
  EXPECT_NE(state->strip_x[176], state->strip_x['_']);
}

TEST_F(InstalledFont, CapTopAndGuiFont) {
  EXPECT_EQ(font_cap_top(), 2);
  EXPECT_EQ(gui_font(), GetStockObject(ANSI_VAR_FONT));
  EXPECT_NE(font_state()->glyph_dc, nullptr);
  // Released in mid-test to see the fallback values; the install at the end gives TearDown a font
  // to release again.
  font_release();
  EXPECT_EQ(font_cap_top(), 0);
  EXPECT_EQ(gui_font(), GetStockObject(DEFAULT_GUI_FONT)) << "still something a context can select";
  EXPECT_EQ(font_state()->glyph_dc, nullptr);
  EXPECT_EQ(font_state()->strip, nullptr);
  ASSERT_TRUE(font_install(builtin_font()));
}

TEST(FontInstall, ReinstallingReplacesTheGlyphSource) {
  ASSERT_TRUE(font_install(builtin_font()));
  // No release comes between the two installs, so the second must leave a strip that is both live
  // and selected into the glyph context.
  ASSERT_TRUE(font_install(builtin_font()));
  const FontState* state = font_state();
  ASSERT_NE(state->strip, nullptr);
  BITMAP bitmap = {};
  ASSERT_NE(GetObjectA(state->strip, sizeof(bitmap), &bitmap), 0);
  EXPECT_EQ(bitmap.bmWidth, 423);
  EXPECT_EQ(bitmap.bmHeight, 12);
  EXPECT_EQ(bitmap.bmBitsPixel, 1);
  EXPECT_EQ(GetCurrentObject(state->glyph_dc, OBJ_BITMAP), state->strip);
  font_release();
}

// A font without a space: the space is printable, so it takes the underscore;
// the codes below it still take nothing.
TEST(FontInstall, APrintableCodeWithoutAGlyphTakesTheUnderscore) {
  // This copies the descriptor but not its tables, so the pointer steps below leave the built-in
  // font as it is.
  BitmapFont font = *builtin_font();  // its tables from '!' on
  font.first_char = 33;
  // Moving the tables on by one and the count down by one keeps index glyph_count on the same
  // entry, the degree sign's.
  font.glyph_count -= 1;
  font.glyph_x += 1;
  font.glyph_bearing += 1;
  font.glyph_width += 1;
  font.glyph_advance += 1;
  ASSERT_TRUE(font_install(&font));
  const FontState* state = font_state();
  EXPECT_EQ(state->strip_x[' '], state->strip_x['_']);
  EXPECT_EQ(state->advance[' '], state->advance['_']);
  EXPECT_EQ(state->advance[31], 0);
  // '!' is glyph 1 in the built-in font and glyph 0 here; both name the same place in the strip.
  EXPECT_EQ(state->strip_x['!'], builtin_font()->glyph_x[1]);
  font_release();
}

// A font whose pairs are not all kept: only the first 512 count.
TEST(FontInstall, KeepsAtMost512KerningPairs) {
  static uint8_t pairs[600 * 3];
  for (int i = 0; i < 600; i++) {
    // The pairs are all different: the second code runs through 94 values from 33 up before the
    // first moves on. Pair 511 is (38, 74) and pair 512 is (38, 75).
    pairs[i * 3] = static_cast<uint8_t>(33 + i / 94);
    pairs[i * 3 + 1] = static_cast<uint8_t>(33 + i % 94);
    pairs[i * 3 + 2] = static_cast<uint8_t>(-1);
  }
  BitmapFont font = *builtin_font();
  font.kern_pairs = pairs;
  font.kern_count = 600;
  ASSERT_TRUE(font_install(&font));
  EXPECT_EQ(font_state()->pair_count, 512);
  // The last pair kept gives its kerning, and the first one dropped gives 0.
  EXPECT_EQ(kerning(static_cast<unsigned char>(33 + 511 / 94), static_cast<unsigned char>(33 + 511 % 94)), -1);
  EXPECT_EQ(kerning(static_cast<unsigned char>(33 + 512 / 94), static_cast<unsigned char>(33 + 512 % 94)), 0);
  font_release();
}

}  // namespace
