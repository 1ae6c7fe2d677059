// The built-in font's descriptor against the font's published design: image widths,
// strip positions, advances, kerning pairs and the rows each kind of glyph uses.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "draw/bitmap_font.h"

namespace {

// Checks the built-in bitmap font against widths, kerning rules and row ranges written out here
// independently. The glyph images lie side by side in one 1-bit strip; glyph_of turns a character
// code into a glyph index, the index gives the image's position and width, and ink reads single
// pixels from the strip. The tests walk the codes from font_codes in glyph order, which lets them
// add up widths and check that the strip has no gaps. The font is only read, so the tests can run
// in any order.
constexpr unsigned char kDegree = 176;

// Names a code for failure messages; the degree sign is spelled out, as its byte is outside ASCII.
std::string name_of(int code) {
  if (code == kDegree) return "degree";
  return std::string("'") + static_cast<char>(code) + "' (" + std::to_string(code) + ")";
}

// Codes of the font in glyph order.
std::vector<int> font_codes() {
  std::vector<int> codes;
  for (int c = 32; c < 127; c++) codes.push_back(c);
  codes.push_back(kDegree);
  return codes;
}

// Groups the codes by image width and gives 5 to those not listed. Each code may stand in one
// group only, since the first match in map order wins.
int expected_width(int code) {
  static const std::map<std::string, int> groups = {
      {" ", 0}, {"!'.:|Iil", 1}, {",;`j", 2}, {"\"()/\\1", 3}, {"-<>[]rt", 4}, {"#%@{}", 6}, {"*MWw", 7}, {"m", 9},
  };
  if (code == kDegree) return 4;
  for (const auto& [members, width] : groups) {
    // strchr would also find the terminating zero, so code must not be 0; the codes tested begin
    // at 32.
    if (std::strchr(members.c_str(), code) != nullptr) return width;
  }
  return 5;
}

// The continuous range comes first and the extra characters follow it: 'A' (65) is glyph 33, and
// the degree sign is 95 + 0. A code the font lacks gives -1, which must not be used as an index.
int glyph_of(const BitmapFont* font, int code) {
  if (code >= font->first_char && code < font->first_char + font->glyph_count) return code - font->first_char;
  for (int j = 0; j < font->extra_count; j++) {
    if (font->extra_chars[j] == code) return font->glyph_count + j;
  }
  return -1;
}

// Here x is a column of the whole strip, not of a glyph, and the leftmost pixel is the highest
// bit: column 55 is in byte 6 under 0x01.
bool ink(const BitmapFont* font, int x, int row) {
  return (font->strip_bits[row * font->strip_stride + x / 8] & (0x80 >> (x % 8))) != 0;
}

// Rows from the first to the last with ink in the glyph's image; {-1, -1} if none.
std::pair<int, int> inked_rows(const BitmapFont* font, int code) {
  // The code must exist in the font, as the index is used unchecked. A space has no columns, so it
  // gives {-1, -1}.
  const int g = glyph_of(font, code);
  int first = -1, last = -1;
  for (int row = 0; row < font->height; row++) {
    for (int col = 0; col < font->glyph_width[g]; col++) {
      if (ink(font, font->glyph_x[g] + col, row)) {
        if (first < 0) first = row;
        last = row;
      }
    }
  }
  return {first, last};
}

TEST(FontTables, DescriptorFields) {
  const BitmapFont* font = builtin_font();
  EXPECT_EQ(font->height, 12);
  EXPECT_EQ(font->cap_top, 2);
  EXPECT_EQ(font->strip_width, 423);
  EXPECT_EQ(font->strip_stride, 54);
  // Rows are padded to 16 bits: (423 + 15) / 16 is 27 words, or 54 bytes.
  EXPECT_EQ(font->strip_stride, (font->strip_width + 15) / 16 * 2);
  EXPECT_EQ(font->first_char, 32);
  EXPECT_EQ(font->glyph_count, 95);
  ASSERT_EQ(font->extra_count, 1);
  EXPECT_EQ(font->extra_chars[0], kDegree);
  EXPECT_EQ(font->kern_count, 138);
}

TEST(FontTables, WidthsAdvancesAndBearings) {
  const BitmapFont* font = builtin_font();
  for (int code : font_codes()) {
    SCOPED_TRACE(name_of(code));
    const int g = glyph_of(font, code);
    ASSERT_GE(g, 0);
    EXPECT_EQ(font->glyph_width[g], expected_width(code));
    // The advance is the image plus one empty column, so 'm' moves 9 + 1. A space has no image and
    // simply moves 2.
    EXPECT_EQ(font->glyph_advance[g], code == ' ' ? 2 : expected_width(code) + 1);
    EXPECT_EQ(font->glyph_bearing[g], 0);
  }
}

TEST(FontTables, StripPositionsFollowCodeOrderWithoutGaps) {
  const BitmapFont* font = builtin_font();
  // The sum of the widths so far, which is where the next image must start.
  int pen = 0;
  for (int code : font_codes()) {
    SCOPED_TRACE(name_of(code));
    const int g = glyph_of(font, code);
    // Skipped without moving the pen, because the image of 0 is used again and takes no room of
    // its own.
    if (code == 'O') {
      EXPECT_EQ(font->glyph_x[g], 55) << "O shares the image of 0";
      continue;
    }
    EXPECT_EQ(font->glyph_x[g], pen);
    pen += expected_width(code);
  }
  // Ending exactly at the strip's width shows that no unclaimed columns follow the last image.
  EXPECT_EQ(pen, font->strip_width);
  EXPECT_EQ(font->glyph_x[glyph_of(font, ' ')], 0);
  EXPECT_EQ(font->glyph_x[glyph_of(font, '!')], 0);
  EXPECT_EQ(font->glyph_x[glyph_of(font, '0')], 55);
  EXPECT_EQ(font->glyph_x[glyph_of(font, kDegree)], 419);
}

TEST(FontTables, KerningPairs) {
  struct Rule {
    const char* firsts;
    const char* seconds;
    int amount;
  };
  const std::string capitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Must outlive the rules, which keep only a pointer to its characters.
  const std::string before_j = "\"'" + capitals + "abcdefhiklmnoprstuvwxz";
  // A rule stands for each first character paired with each second one: the first rule alone gives
  // 50 pairs, and together they give the 138 that the descriptor claims.
  const Rule rules[] = {
      {before_j.c_str(), "j", -1},
      {"\"'", "J", -2},
      {"F", ",;J", -2},
      {"T", ",;J", -2},
      {"F", ".:acdefgmnopqrstuvwxyz", -1},
      {"T", ".:acdefgmnopqrstuvwxyz", -1},
      {"L", "\"'", -2},
      {"L", "TV", -1},
      {"P", "J", -1},
      {"V", ",;", -1},
      {"Y", ",", -2},
      {"Y", ".;J", -1},
      {"f", ",.;a", -2},
      {"f", ":cdefgmnopqrstuvwxyz", -1},
      {"r", "a", -1},
  };
  std::map<std::pair<int, int>, int> expected;
  for (const Rule& rule : rules) {
    for (const char* a = rule.firsts; *a != 0; a++) {
      for (const char* b = rule.seconds; *b != 0; b++) {
        // emplace refuses a key that is already there, so overlapping rules are reported instead
        // of hiding one amount.
        EXPECT_TRUE(expected.emplace(std::make_pair(*a, *b), rule.amount).second) << *a << *b << " listed twice";
      }
    }
  }
  ASSERT_EQ(expected.size(), 138u);

  const BitmapFont* font = builtin_font();
  std::map<std::pair<int, int>, int> actual;
  int previous_first = -1;
  for (int i = 0; i < font->kern_count; i++) {
    // Three bytes a pair: first code, second code, and the amount as a signed byte, so 0xFF means
    // -1. Without the cast below it would read as 255.
    const uint8_t* triple = font->kern_pairs + 3 * i;
    // Only the first codes have to be in order; pairs with the same first code may follow in any
    // order.
    EXPECT_GE(triple[0], previous_first) << "pairs sorted by first code, at " << i;
    previous_first = triple[0];
    EXPECT_TRUE(actual.emplace(std::make_pair(triple[0], triple[1]), static_cast<int8_t>(triple[2])).second)
        << triple[0] << triple[1] << " appears twice";
  }
  EXPECT_EQ(actual, expected);
}

// Which rows each kind of glyph inks, first and last.
TEST(FontTables, CellDesign) {
  const BitmapFont* font = builtin_font();
  struct Kind {
    const char* codes;
    int first_row, last_row;
  };
  // Both rows are inclusive and must match exactly: capitals and digits run from row 2 to 8, and
  // the letters with descenders in "gpqy" reach row 10.
  const Kind kinds[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 2, 8},
      {"acemnorsuvwxz", 4, 8},
      {"bdhkl", 2, 8},
      {"gpqy", 4, 10},
      {"([{}])|", 0, 10},
  };
  for (const Kind& kind : kinds) {
    for (const char* c = kind.codes; *c != 0; c++) {
      SCOPED_TRACE(name_of(*c));
      EXPECT_EQ(inked_rows(font, *c), std::make_pair(kind.first_row, kind.last_row));
    }
  }
  // Looser limits for the whole font, which also cover the punctuation missing from the table
  // above.
  for (int code : font_codes()) {
    SCOPED_TRACE(name_of(code));
    const auto [first, last] = inked_rows(font, code);
    if (code == ' ') {
      EXPECT_EQ(first, -1);
      continue;
    }
    EXPECT_LE(last, 10) << "row 11 stays empty";
    if (std::strchr("([{}])|$", code) == nullptr) {
      EXPECT_GE(first, 2) << "only brackets and marks rise above row 2";
    }
  }
  EXPECT_EQ(inked_rows(font, 'j').second, 10);
  EXPECT_EQ(inked_rows(font, 'i').second, 8);
}

// Every image uses its whole width, so widths and kerning mean what they say.
TEST(FontTables, ImagesAreInkedInTheirFirstAndLastColumns) {
  const BitmapFont* font = builtin_font();
  for (int code : font_codes()) {
    // With a width of 0, the last column would be the one before the image, at -1 in the strip.
    if (code == ' ') continue;
    SCOPED_TRACE(name_of(code));
    const int g = glyph_of(font, code);
    bool first = false, last = false;
    for (int row = 0; row < font->height; row++) {
      first = first || ink(font, font->glyph_x[g], row);
      last = last || ink(font, font->glyph_x[g] + font->glyph_width[g] - 1, row);
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(last);
  }
}

// One column leaves I and l nothing but the same bar, as ascenders stand at cap height.
TEST(FontTables, NoTwoGlyphsShareAnImageButOZeroAndIl) {
  const BitmapFont* font = builtin_font();
  std::map<std::string, int> seen;
  for (int code : font_codes()) {
    // O shares the image of 0, and l looks the same as I, so one of each pair is left out.
    if (code == ' ' || code == 'O' || code == 'l') continue;
    const int g = glyph_of(font, code);
    // The key is the width and then the pixels row by row: a glyph 5 wide gives "5:" and 60
    // characters.
    std::string image = std::to_string(font->glyph_width[g]) + ":";
    for (int row = 0; row < font->height; row++) {
      for (int col = 0; col < font->glyph_width[g]; col++) image += ink(font, font->glyph_x[g] + col, row) ? '#' : '.';
    }
    const auto [it, added] = seen.emplace(image, code);
    EXPECT_TRUE(added) << name_of(code) << " looks like " << name_of(it->second);
  }
}

TEST(FontTables, StripPaddingIsEmpty) {
  const BitmapFont* font = builtin_font();
  for (int row = 0; row < font->height; row++) {
    // Columns 423 to 431 of each row, the nine bits between the last image and the end of the 54
    // bytes.
    for (int x = font->strip_width; x < font->strip_stride * 8; x++) EXPECT_FALSE(ink(font, x, row)) << x << "," << row;
  }
}

}  // namespace
