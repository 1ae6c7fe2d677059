// The palette's lazy brushes. The tests run in order in one fresh process: the first
// one sees the palette before anything has touched it.
#include <gtest/gtest.h>

#include "draw/palette.h"
#include "draw/palette_state.h"

namespace {

// Counts the filled slots by reading the table itself, which creates nothing, so it can show the
// state before and after a look-up.
int brushes_present() {
  int n = 0;
  for (int i = 0; i < kPaletteSize; i++) n += palette_brush_table()[i] != nullptr;
  return n;
}

// A failed query gives CLR_INVALID, which no RGB() value can equal, so a null or deleted brush
// fails the colour comparison.
COLORREF brush_colour(HBRUSH brush) {
  LOGBRUSH info = {};
  if (GetObjectA(brush, sizeof(info), &info) != sizeof(info)) return CLR_INVALID;
  return info.lbColor;
}

TEST(Palette, FirstColourCreatesAllBrushes) {
  ASSERT_EQ(brushes_present(), 0);
  // A single colour look-up, with no brush asked for, has to fill all the slots.
  EXPECT_EQ(palette_colour(6), RGB(0, 0, 0));
  EXPECT_EQ(brushes_present(), kPaletteSize);
  for (int i = 0; i < kPaletteSize; i++) {
    EXPECT_EQ(GetObjectType(palette_brush_table()[i]), static_cast<DWORD>(OBJ_BRUSH)) << i;
    EXPECT_EQ(brush_colour(palette_brush_table()[i]), palette_colour(i)) << i;
  }
}

TEST(Palette, Colours) {
  struct Entry {
    int index;
    int rgb;  // #RRGGBB
  };
  const Entry entries[] = {
      {0, 0x707074},  {1, 0x919196},  {2, 0xd6d6da},  {3, 0xb4b4b8},  {4, 0xa2a2a7},  {5, 0x1c1c2a},  {6, 0x000000},
      {7, 0x000000},  {8, 0x505056},  {9, 0xa81010},  {10, 0xc8c8ce}, {11, 0xc8c8ce}, {12, 0xd6d6dc}, {13, 0x2a2a30},
      {14, 0x18181c}, {15, 0x2850b8}, {16, 0xb4b4b8}, {17, 0x18181c}, {18, 0xf2f2f4}, {19, 0x6e6e74}, {20, 0x000000},
      {21, 0x6e6e74}, {22, 0x6e6e74}, {23, 0x2850b8}, {24, 0x959599}, {25, 0xb4b4b8}, {26, 0xc8c8ce}, {27, 0xf8f8fc},
      {28, 0x6e6e74}, {29, 0x18181c}, {30, 0xffffff}, {31, 0xf4f4f8}, {32, 0xffffff},
  };
  static_assert(sizeof(entries) / sizeof(entries[0]) == kPaletteSize);
  for (const Entry& e : entries) {
    // RGB() takes the channels one by one: 0x2850b8 gives 0x28, 0x50 and 0xb8. Red needs no mask
    // because the entries have no bits above the lowest 24.
    EXPECT_EQ(palette_colour(e.index), RGB(e.rgb >> 16, (e.rgb >> 8) & 0xff, e.rgb & 0xff)) << e.index;
  }
  // Stored with red in the low byte: #707074 has 0x74 in its third byte.
  EXPECT_EQ(palette_colour(0), 0x00747070u);
}

TEST(Palette, BrushesAreSharedUntilReleased) {
  HBRUSH first = palette_brush(3);
  EXPECT_EQ(palette_brush(3), first);
  palette_release();
  EXPECT_EQ(brushes_present(), 0);
  // Checked before the next palette_brush() call, since Windows may give a new brush the old
  // handle value. For the same reason nothing compares again with first.
  EXPECT_EQ(GetObjectType(first), 0u) << "released brushes are deleted";
  HBRUSH again = palette_brush(3);
  EXPECT_EQ(brushes_present(), kPaletteSize);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(brush_colour(again), RGB(0xb4, 0xb4, 0xb8));
}

}  // namespace
