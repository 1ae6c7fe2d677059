// Painting, read back from the back buffer (UI units) and from the window (device
// pixels), against the painters' rectangles and palette colours.
#include "draw/bitmap_font.h"
#include "tests/toolkit/harness.h"

namespace {

using PaintTest = PanelTest;

// A slider row of the main window at y: bounds (7, y-1, 167, y+21), content (8, y, 166, y+20).
int add_slider_row(Panel& p, int y, const char* label, int min, int max, int value, bool centre) {
  // The content lies one unit inside the bounds on each side. That ring is where the tests look
  // for the highlight and the focus frame, clear of the groove and the texts.
  int i = panel_add_item(&p, ItemSlider, 110, 7, y - 1, 167, y + 21, label);
  panel_set_item_content(&p, i, 8, y, 166, y + 20);
  panel_set_item_range(&p, i, min, max, value, 1);
  // Value and fill flag go straight into the record, without clamping, notification or a repaint
  // request. A caller has to paint the panel before it takes a picture.
  p.items[i].value = value;
  if (centre) p.items[i].flags |= ItemCentreFill;
  return i;
}

// A picture as a row-major array of w * h pixels. The rectangles given to its helpers are
// half-open: x1 and y1 are the first column and row outside.
struct Snapshot {
  std::vector<COLORREF> px;
  int w = 0, h = 0;
  COLORREF at(int x, int y) const {
    // Points outside the picture read as CLR_INVALID, which equals no palette colour, so the
    // helpers may step over the edge without reading past the array.
    if (x < 0 || y < 0 || x >= w || y >= h) return CLR_INVALID;
    // At width 174 the point (8, 22) is element 22 * 174 + 8 = 3836.
    return px[static_cast<size_t>(y) * w + x];
  }
  // First x in [x0, x1) on row y with the colour, -1 if none.
  int find(int y, int x0, int x1, COLORREF c) const {
    for (int x = x0; x < x1; ++x) {
      if (at(x, y) == c) return x;
    }
    return -1;
  }
  int count(int x0, int y0, int x1, int y1, COLORREF c) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += at(x, y) == c;
    }
    return n;
  }
  bool all(int x0, int y0, int x1, int y1, COLORREF c) const {
    // A rectangle that reaches outside the picture fails for a real colour, because the outside
    // points do not count. An empty one passes, as 0 equals 0.
    return count(x0, y0, x1, y1, c) == (x1 - x0) * (y1 - y0);
  }
  // Bounding box of the pixels in colour a (or b) within the rectangle; -1s when none.
  struct Box {
    // The edges of a Box are inclusive, unlike those of the rectangles passed in: ink in the
    // single column 8 gives left 8 and right 8.
    int left = -1, top = -1, right = -1, bottom = -1;
  };
  // With one colour given, b is CLR_INVALID, which at() also returns outside the picture. Keep the
  // rectangle within the picture, or outside points would count as ink.
  Box ink(int x0, int y0, int x1, int y1, COLORREF a, COLORREF b = CLR_INVALID) const {
    Box box;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        COLORREF c = at(x, y);
        if (c != a && c != b) continue;
        // Rows are visited from top to bottom, so the first hit fixes the top and the latest hit
        // is the bottom. Columns restart on each row and need a real minimum and maximum.
        if (box.top < 0) box.top = y;
        box.bottom = y;
        if (box.left < 0 || x < box.left) box.left = x;
        if (x > box.right) box.right = x;
      }
    }
    return box;
  }
};

class PaintFixture : public PanelTest {
 protected:
  // Reads the back buffer, whose size stays in UI units at any scale. device_shot reads the
  // window, where a 174 x 136 panel at scale 2 gives 348 x 272 pixels.
  Snapshot ui_shot(Panel& p) {
    Snapshot s;
    s.px = ui_snapshot(p, &s.w, &s.h);
    return s;
  }
  Snapshot device_shot(Panel& p) {
    Snapshot s;
    s.px = device_snapshot(p, &s.w, &s.h);
    return s;
  }
};

using SliderPaint = PaintFixture;

// The knob's left frame column on a row through the middle of the knob (below the
// texts, where only the groove, the fill bar and the knob are drawn).
int knob_left(const Snapshot& s, int ct, COLORREF outline) { return s.find(ct + 16, 0, s.w, outline); }

TEST_F(SliderPaint, KnobPositions) {
  struct Case {
    // The content is 158 wide and the knob 5, which leaves 153 units of travel: kx = 8 + (value -
    // min) * 153 / (max - min), rounded. For 2..8 and 7 that is 5 * 153 / 6 = 127.5, rounded to
    // 128, so kx is 136. A range whose max is not above its min puts the knob at the left end.
    int min, max, value, kx;
  } cases[] = {
      {0, 480, 240, 85},                                      // 76.5 units of travel: halves round up
      {0, 480, 0, 8},    {0, 480, 480, 161}, {0, 480, 2, 9},  // 0.6375 rounds to 1
      {0, 480, 1, 8},    {0, 480, 600, 161},                  // beyond the range: the nearest end
      {0, 480, -5, 8},   {5, 5, 5, 8},                        // empty range: at cl
      {9, 3, 0, 8},      {0, 48, 24, 85},    {2, 8, 7, 136},  // bits at 7: 127.5 -> 128
  };
  Panel& p = make_panel(0, 0, 174, 136);
  int i = add_slider_row(p, 22, "pitch", 0, 480, 240, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.min << ".." << c.max << " value " << c.value);
    // Range and value are written directly because the setter would clamp values such as 600 or
    // -5, and the painter has to cope with them itself.
    p.items[i].min = c.min;
    p.items[i].max = c.max;
    p.items[i].value = c.value;
    paint_all(p);
    Snapshot s = ui_shot(p);
    // With ct = 22 the search runs along row 38, which crosses the knob's rows 34 to 41.
    EXPECT_EQ(knob_left(s, 22, pal(29)), c.kx);
    int kx = c.kx;
    // Knob: 5 x 8 with a one-unit frame, then the shadow right and below.
    EXPECT_TRUE(s.all(kx, 34, kx + 5, 35, pal(29)));
    EXPECT_TRUE(s.all(kx, 41, kx + 5, 42, pal(29)));
    EXPECT_TRUE(s.all(kx + 1, 35, kx + 4, 41, pal(31)));
    // The shadow is the knob moved one unit right and down, of which one column and one row remain
    // visible. At kx 161 its column is x 166, beyond the content but still within the bounds.
    EXPECT_TRUE(s.all(kx + 5, 35, kx + 6, 43, pal(28)));
    EXPECT_TRUE(s.all(kx + 1, 42, kx + 6, 43, pal(28)));
    EXPECT_NE(s.at(kx + 5, 34), pal(28)) << "the shadow starts one row down";
  }
}

TEST_F(SliderPaint, GrooveAndFillBar) {
  Panel& p = make_panel(0, 0, 174, 136);
  int i = add_slider_row(p, 22, "amp", 0, 400, 100, false);
  paint_all(p);
  Snapshot s = ui_shot(p);
  int kx = knob_left(s, 22, pal(29));
  // The checks below are placed relative to kx, so a wrong knob position ends the test here and
  // does not produce a row of misleading failures.
  ASSERT_EQ(kx, 8 + 38);  // 100 * 153 / 400 = 38.25
  // Fill from cl to the knob, accent on both groove rows; groove beyond it.
  EXPECT_TRUE(s.all(8, 37, kx, 39, pal(23)));
  // The knob takes five columns and its shadow a sixth, so the bare groove starts at kx + 6. Its
  // two rows have different colours.
  EXPECT_TRUE(s.all(kx + 6, 37, 166, 38, pal(28)));
  EXPECT_TRUE(s.all(kx + 6, 38, 166, 39, pal(27)));
  EXPECT_NE(s.at(166, 37), pal(28)) << "the groove ends at cr";
  EXPECT_EQ(s.at(7, 37), pal(3));
  (void)i;
}

TEST_F(SliderPaint, CentreFillRunsFromTheMiddle) {
  // Content 8..166: the middle of the travel is at 84 and the bar starts at 86.
  struct Case {
    // The bar runs between 86 and the knob's middle column kx + 2. For value 0 that is 10..86, of
    // which the knob and shadow cover 8..14. For 480 it is 86..163, of which the knob covers the
    // part from 161 on.
    int value, kx;
    int first, last;  // visible accent on the groove rows, first == last for none
  } cases[] = {
      {240, 85, 0, 0},      // a one-unit bar (86..87), hidden under the knob
      {0, 8, 14, 86},       // bar 10..86, visible right of the knob's shadow
      {480, 161, 86, 161},  // bar 86..163, visible up to the knob
  };
  Panel& p = make_panel(0, 0, 174, 136);
  int i = add_slider_row(p, 22, "pitch", 0, 480, 240, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    p.items[i].value = c.value;
    paint_all(p);
    Snapshot s = ui_shot(p);
    ASSERT_EQ(knob_left(s, 22, pal(29)), c.kx);
    if (c.first == c.last) {
      EXPECT_EQ(s.count(8, 37, 166, 39, pal(23)), 0);
    } else {
      EXPECT_TRUE(s.all(c.first, 37, c.last, 39, pal(23))) << c.first << ".." << c.last;
      // The total over both groove rows must equal the visible stretch, so no accent may appear
      // elsewhere: for value 0 it is 2 * (86 - 14) = 144 pixels.
      EXPECT_EQ(s.count(8, 37, 166, 39, pal(23)), 2 * (c.last - c.first));
    }
  }
}

TEST_F(SliderPaint, CentreFillNextToTheMiddle) {
  // Content 0..205: travel 200 over the range 0..200, so the knob sits at the value and
  // the bar starts at 102. Next to the middle the bar lies under the knob.
  Panel& p = make_panel(0, 0, 220, 40);
  int i = panel_add_item(&p, ItemSlider, 1, 0, 0, 210, 22, "");
  panel_set_item_content(&p, i, 0, 0, 205, 20);
  panel_set_item_range(&p, i, 0, 200, 100, 1);
  p.items[i].flags |= ItemCentreFill;
  struct Case {
    // Knob and shadow hide six columns from the value onwards. At 90 the bar is 92..102 and
    // columns 96 to 101 stay visible, which makes 6. At 110 it is 102..112 and columns 102 to 109
    // stay visible, which makes 8.
    int value, visible;  // accent pixels on the groove's top row outside the knob
  } cases[] = {{99, 0}, {100, 0}, {101, 0}, {90, 6}, {110, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    p.items[i].value = c.value;
    paint_all(p);
    Snapshot s = ui_shot(p);
    EXPECT_EQ(knob_left(s, 0, pal(29)), c.value);
    // One groove row is enough here, so the count equals the number of visible columns.
    EXPECT_EQ(s.count(0, 15, 205, 16, pal(23)), c.visible);
  }
}

TEST_F(SliderPaint, HotPressedAndFocusedStates) {
  Panel& p = make_panel(0, 0, 174, 136);
  int i = add_slider_row(p, 22, "amp", 0, 400, 100, false);
  paint_all(p);
  Snapshot normal = ui_shot(p);
  EXPECT_EQ(normal.at(7, 21), pal(3)) << "no highlight";
  int kx = knob_left(normal, 22, pal(29));

  mouse(p, WM_MOUSEMOVE, 100, 30);
  ASSERT_EQ(p.hover_item, i);
  // UpdateWindow paints only what is already invalid. The picture can therefore change only if the
  // hover itself asked for a repaint.
  UpdateWindow(p.hwnd);
  Snapshot hot = ui_shot(p);
  EXPECT_EQ(hot.at(7, 21), pal(10));
  // Right and bottom edges are exclusive, so (166, 42) is the last pixel of bounds that end at 167
  // and 43.
  EXPECT_EQ(hot.at(166, 42), pal(10));
  EXPECT_EQ(hot.at(167, 42), pal(3)) << "bounds end at 167";
  EXPECT_TRUE(hot.all(kx + 1, 35, kx + 4, 41, pal(32)));

  mouse(p, WM_LBUTTONDOWN, 100, 30);
  UpdateWindow(p.hwnd);
  Snapshot pressed = ui_shot(p);
  // kx still comes from the first picture. Pressing at x 100, far from the knob at 46, must leave
  // the knob where it was and change only its face colour.
  EXPECT_TRUE(pressed.all(kx + 1, 35, kx + 4, 41, pal(23)));
  EXPECT_EQ(pressed.at(7, 21), pal(10));
  mouse(p, WM_LBUTTONUP, 100, 30);

  // Keyboard focus frame once a key has revealed it.
  key(p, VK_DOWN);
  ASSERT_EQ(GetFocus(), p.hwnd);
  ASSERT_TRUE(p.focus_cue);
  // The pointer leaves the slider first, so the highlight seen below can only come from the focus.
  mouse(p, WM_MOUSEMOVE, 170, 130);
  UpdateWindow(p.hwnd);
  Snapshot focused = ui_shot(p);
  // The focus frame is one unit thick and lies on the outermost pixels of the bounds, in the ring
  // around the content.
  EXPECT_TRUE(focused.all(7, 21, 167, 22, pal(15)));
  EXPECT_TRUE(focused.all(7, 21, 8, 43, pal(15)));
  EXPECT_TRUE(focused.all(166, 21, 167, 43, pal(15)));
  EXPECT_EQ(focused.at(8, 22), pal(10)) << "focus shown also highlights";
}

TEST_F(SliderPaint, DisabledColours) {
  Panel& p = make_panel(0, 0, 174, 136);
  int i = add_slider_row(p, 22, "amp", 0, 400, 100, false);
  panel_set_item_value_text(&p, i, "100%");
  paint_all(p);
  Snapshot enabled = ui_shot(p);
  EXPECT_GT(enabled.count(8, 22, 166, 34, pal(5)), 0) << "caption colour";
  EXPECT_GT(enabled.count(8, 22, 166, 34, pal(6)), 0) << "value text colour";

  // Hover, focus and focus cue all present: a disabled slider shows none of them.
  focus(p);
  p.focus_item = i;
  p.focus_cue = true;
  p.hover_item = i;
  panel_set_item_flags(&p, i, ItemDisabled, true);
  // Disabling the item makes the panel forget it as the hover item, so the hover is set once more.
  // Without this line the painter would never be asked to ignore a hover on a disabled slider.
  p.hover_item = i;
  paint_all(p);
  Snapshot s = ui_shot(p);
  EXPECT_EQ(s.at(7, 21), pal(3)) << "no highlight";
  EXPECT_EQ(s.count(0, 0, s.w, s.h, pal(15)), 0) << "no focus frame";
  EXPECT_EQ(s.count(0, 0, s.w, s.h, pal(23)), 0) << "no fill bar";
  // A disabled knob has its frame in colour 28, which the groove also uses on its upper row. The
  // search runs on the lower row, where the groove is colour 27, so the first hit is the knob.
  int kx = knob_left(s, 22, pal(28));
  ASSERT_EQ(kx, 46);
  EXPECT_TRUE(s.all(kx, 34, kx + 5, 35, pal(28)));
  EXPECT_TRUE(s.all(kx + 1, 35, kx + 4, 41, pal(3)));
  EXPECT_EQ(s.count(8, 22, 166, 34, pal(5)), 0);
  EXPECT_EQ(s.count(8, 22, 166, 34, pal(6)), 0);
  EXPECT_GT(s.count(8, 22, 166, 34, pal(8)), 0);
  // The upper groove row shows its own colour from cl to the knob, where an enabled slider has the
  // accent bar.
  EXPECT_TRUE(s.all(8, 37, kx, 38, pal(28))) << "groove without the bar";
}

TEST_F(SliderPaint, TextsSitOnTheirLine) {
  Panel& p = make_panel(0, 0, 174, 136);
  int i = add_slider_row(p, 22, "AMP", 0, 400, 100, false);
  panel_set_item_value_text(&p, i, "100");
  paint_all(p);
  Snapshot s = ui_shot(p);
  // Capitals and digits fill the rows from the letter line (ct + 4) down seven rows.
  Snapshot::Box box = s.ink(8, 22, 166, 37, pal(5), pal(6));
  EXPECT_EQ(box.top, 26);
  EXPECT_EQ(box.bottom, 32);
  EXPECT_EQ(box.left, 8) << "caption at cl";
  // The content's last column is 165. The text keeps its one-column gap behind the last digit, so
  // the last ink is in column 164, and Box edges are inclusive.
  EXPECT_EQ(box.right, 164) << "value text ends at cr with its trailing gap";
}

using ButtonPaint = PaintFixture;

TEST_F(ButtonPaint, UpDownAndHeldOutside) {
  Panel& p = make_panel(0, 0, 174, 24);
  int i = panel_add_item(&p, ItemButton, 104, 29, 3, 29 + 40, 21, "dmc");
  paint_all(p);
  Snapshot up = ui_shot(p);
  // The button covers (29, 3, 69, 21), so (68, 20) is its last pixel. Colours 27 and 29 form the
  // outer edge and swap places when the button goes down; the top-right corner belongs to the
  // colour of the right edge.
  EXPECT_EQ(up.at(29, 3), pal(27));
  EXPECT_EQ(up.at(68, 3), pal(29));
  EXPECT_EQ(up.at(68, 20), pal(29));
  EXPECT_EQ(up.at(30, 19), pal(28));
  EXPECT_EQ(up.at(35, 10), pal(3));

  mouse(p, WM_MOUSEMOVE, 35, 10);
  UpdateWindow(p.hwnd);
  EXPECT_EQ(ui_shot(p).at(35, 10), pal(10)) << "hot";

  mouse(p, WM_LBUTTONDOWN, 35, 10);
  UpdateWindow(p.hwnd);
  Snapshot down = ui_shot(p);
  EXPECT_EQ(down.at(29, 3), pal(29));
  EXPECT_EQ(down.at(68, 20), pal(27));
  // The inner line in colour 28 moves as well, from the lower edge when up to the upper edge when
  // down.
  EXPECT_EQ(down.at(31, 4), pal(28));
  EXPECT_EQ(down.at(35, 10), pal(10));

  // The pointer leaves the button while the mouse button is held. The press stays alive and only
  // pressed_inside turns false, which is why the next move back inside shows it down again.
  mouse(p, WM_MOUSEMOVE, 100, 10);
  EXPECT_FALSE(p.pressed_inside);
  UpdateWindow(p.hwnd);
  Snapshot outside = ui_shot(p);
  EXPECT_EQ(outside.at(29, 3), pal(27)) << "drawn up while the pointer is outside";
  EXPECT_EQ(outside.at(68, 20), pal(29));

  mouse(p, WM_MOUSEMOVE, 36, 11);
  UpdateWindow(p.hwnd);
  EXPECT_EQ(ui_shot(p).at(29, 3), pal(29)) << "down again inside";
  mouse(p, WM_LBUTTONUP, 36, 11);
  (void)i;
}

TEST_F(ButtonPaint, CaptionIsCentredAndShiftsWhenDown) {
  Panel& p = make_panel(0, 0, 174, 24);
  int w = text_width("dmc");
  // The button is 14 units wider than its caption, which leaves 7 on each side. The width is
  // measured, so the test does not depend on the glyph widths of the font.
  int i = panel_add_item(&p, ItemButton, 104, 29, 3, 29 + w + 14, 21, "dmc");
  for (bool latched : {false, true}) {
    SCOPED_TRACE(latched ? "latched" : "up");
    // ItemChecked draws the button as held down without any mouse input. The caption then moves
    // one unit right and down.
    panel_set_item_flags(&p, i, ItemChecked, latched);
    paint_all(p);
    Snapshot s = ui_shot(p);
    int d = latched ? 1 : 0;
    Snapshot::Box box = s.ink(29, 3, 29 + w + 14, 21, pal(6));
    EXPECT_EQ(box.left, 29 + 7 + d);
    // The measured width includes the gap behind the last letter. Columns run from 0 to w - 1 and
    // the last is the gap, so the ink ends at w - 2.
    EXPECT_EQ(box.right, 29 + 7 + w - 2 + d);
    EXPECT_EQ(box.top, 8 + d) << "the ascender of d starts on the caption line";
  }
}

TEST_F(ButtonPaint, PlayAndStopGlyphs) {
  Panel& p = make_panel(0, 0, 174, 24);
  int i = panel_add_item(&p, ItemButton, 102, 3, 3, 25, 21, "");
  p.items[i].flags |= ItemPlayGlyph;
  // The play glyph is a triangle of nine columns, each centred in a height of 10. Column 2 is 8
  // high and so starts one row lower, at 8 while the button is up.
  const int heights[9] = {10, 10, 8, 8, 6, 6, 4, 4, 2};
  for (int d : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "offset " << d);
    panel_set_item_flags(&p, i, ItemChecked, d == 1);
    paint_all(p);
    Snapshot s = ui_shot(p);
    // x0 = 3 + (22 - 9 + 1) / 2 = 10, y0 = 3 + (18 - 10 + 1) / 2 = 7
    for (int j = 0; j < 9; ++j) {
      int x = 10 + j + d;
      int top = 7 + d + (10 - heights[j]) / 2;
      EXPECT_TRUE(s.all(x, top, x + 1, top + heights[j], pal(6))) << "column " << j;
      EXPECT_NE(s.at(x, top - 1), pal(6)) << "column " << j;
      EXPECT_NE(s.at(x, top + heights[j]), pal(6)) << "column " << j;
    }
    // The heights add up to 58, so this count shows that there is no ink besides the triangle, in
    // either position.
    EXPECT_EQ(s.count(3, 3, 25, 21, pal(6)), 58);
  }
  // Stop instead of play: 8 x 8 at (3 + 15 / 2, 3 + 11 / 2) = (10, 8).
  panel_set_item_flags(&p, i, ItemChecked, false);
  panel_set_item_flags(&p, i, ItemPlayGlyph, false);
  panel_set_item_flags(&p, i, ItemStopGlyph, true);
  paint_all(p);
  Snapshot stop = ui_shot(p);
  EXPECT_TRUE(stop.all(10, 8, 18, 16, pal(6)));
  EXPECT_EQ(stop.count(3, 3, 25, 21, pal(6)), 64);
  // Disabled: the glyph in the disabled colour.
  panel_set_item_flags(&p, i, ItemDisabled, true);
  paint_all(p);
  Snapshot off = ui_shot(p);
  EXPECT_TRUE(off.all(10, 8, 18, 16, pal(8)));
  // Both glyph flags: play wins.
  p.items[i].flags = ItemPlayGlyph | ItemStopGlyph;
  paint_all(p);
  EXPECT_EQ(ui_shot(p).count(3, 3, 25, 21, pal(6)), 58);
}

using CheckboxPaint = PaintFixture;

TEST_F(CheckboxPaint, BoxMarkAndStates) {
  Panel& p = make_panel(0, 0, 174, 122);
  int w = text_width("model output");
  int i = panel_add_item(&p, ItemCheckbox, 119, 8, 98, 22 + w, 116, "model output");
  // The content starts at 9, one unit right of the bounds. The box begins one unit before it, at
  // 8, and the label at 9 + 13 = 22.
  panel_set_item_content(&p, i, 9, 98, 22 + w, 116);
  p.items[i].flags |= ItemChecked;
  paint_all(p);
  Snapshot s = ui_shot(p);
  // y0 = 98 + (18 - 10) / 2 = 102; box (8, 102, 19, 113).
  EXPECT_EQ(s.at(8, 102), pal(28));
  EXPECT_EQ(s.at(18, 112), pal(27));
  EXPECT_EQ(s.at(9, 103), pal(29));
  EXPECT_EQ(s.at(17, 111), pal(3));
  EXPECT_EQ(s.at(10, 104), pal(18));
  EXPECT_TRUE(s.all(11, 105, 16, 110, pal(20)));
  EXPECT_EQ(s.at(16, 110), pal(18));
  EXPECT_EQ(s.at(19, 102), pal(3)) << "the box is 11 wide";
  // Label at cl + 13 on the caption line.
  EXPECT_EQ(s.ink(19, 98, 22 + w, 116, pal(6)).left, 22);

  // The pointer is over the label and not the box. The whole item is the target, so the box still
  // has to light up.
  mouse(p, WM_MOUSEMOVE, 30, 105);
  UpdateWindow(p.hwnd);
  EXPECT_EQ(ui_shot(p).at(10, 104), pal(30)) << "hot box";

  focus(p);
  p.focus_item = i;
  p.focus_cue = true;
  paint_all(p);
  Snapshot f = ui_shot(p);
  // With the focus cue the outer ring takes the focus colour at both corners, where it had two
  // different colours before.
  EXPECT_EQ(f.at(8, 102), pal(15));
  EXPECT_EQ(f.at(18, 112), pal(15));

  // The cue and the hover are removed first, so the last picture shows the effect of the disabled
  // flag alone.
  p.focus_cue = false;
  p.hover_item = -1;
  panel_set_item_flags(&p, i, ItemDisabled, true);
  paint_all(p);
  Snapshot off = ui_shot(p);
  EXPECT_TRUE(off.all(11, 105, 16, 110, pal(8)));
  EXPECT_EQ(off.count(19, 98, 22 + w, 116, pal(6)), 0);
  EXPECT_GT(off.count(19, 98, 22 + w, 116, pal(8)), 0);
}

using OtherPaint = PaintFixture;

TEST_F(OtherPaint, HeaderStripSwatchAndTexts) {
  Panel& p = make_panel(0, 0, 174, 136);
  int i = panel_add_item(&p, ItemHeader, 0, 1, 1, 173, 19, "source");
  panel_set_item_content(&p, i, 5, 1, 169, 19);
  p.items[i].flags |= ItemChecked | ItemUnderline;
  p.items[i].swatch_colour = RGB(42, 112, 84);
  panel_set_item_value_text(&p, i, "44100hz mono");
  paint_all(p);
  Snapshot s = ui_shot(p);
  EXPECT_EQ(s.at(1, 1), pal(12));
  EXPECT_TRUE(s.all(1, 18, 173, 19, pal(13)));
  EXPECT_EQ(s.at(0, 18), pal(3));
  // The swatch is 8 x 10, starts at the content's left edge and is centred in the 18 units of
  // height: 1 + (18 - 10) / 2 = 5. The three pixels read after it mark where it ends.
  EXPECT_TRUE(s.all(5, 5, 13, 15, RGB(42, 112, 84)));
  EXPECT_EQ(s.at(13, 5), pal(12));
  EXPECT_EQ(s.at(5, 4), pal(12));
  EXPECT_EQ(s.at(5, 15), pal(12));
  EXPECT_GT(s.count(18, 1, 100, 18, pal(6)), 0);
  EXPECT_GT(s.count(100, 1, 169, 18, pal(6)), 0) << "status text";
  // The content ends at 169. Column 168 is the gap behind the last letter, so no ink may appear
  // from there on.
  EXPECT_EQ(s.count(168, 1, 173, 18, pal(6)), 0) << "the value text ends at cr with its gap";

  // A framed strip, and an unchecked header with nothing behind it.
  p.items[i].flags = ItemChecked;
  paint_all(p);
  Snapshot framed = ui_shot(p);
  EXPECT_TRUE(framed.all(1, 1, 173, 2, pal(13)));
  EXPECT_TRUE(framed.all(1, 1, 2, 19, pal(13)));
  EXPECT_TRUE(framed.all(172, 1, 173, 19, pal(13)));
  // Without ItemChecked there is no strip, and the status text turns to the disabled colour
  // although the item is not disabled. The swatch does not depend on the flag.
  p.items[i].flags = 0;
  paint_all(p);
  Snapshot plain = ui_shot(p);
  EXPECT_EQ(plain.at(1, 1), pal(3));
  EXPECT_EQ(plain.at(2, 10), pal(3));
  EXPECT_GT(plain.count(100, 1, 169, 18, pal(8)), 0) << "status text in the disabled colour";
  EXPECT_TRUE(plain.all(5, 5, 13, 15, RGB(42, 112, 84)));
}

TEST_F(OtherPaint, HeaderOfOtherHeightMovesItsSwatch) {
  Panel& p = make_panel(0, 0, 100, 40);
  int i = panel_add_item(&p, ItemHeader, 0, 0, 0, 100, 14, "x");  // h 14: k = 2
  p.items[i].swatch_colour = RGB(176, 48, 48);
  paint_all(p);
  Snapshot s = ui_shot(p);
  // The swatch keeps its height of 10 and moves with the centring: (14 - 10) / 2 = 2, so it fills
  // rows 2 to 11.
  EXPECT_TRUE(s.all(0, 2, 8, 12, RGB(176, 48, 48)));
  EXPECT_EQ(s.at(0, 1), pal(3));
  EXPECT_EQ(s.at(0, 12), pal(3));
}

TEST_F(OtherPaint, Separators) {
  Panel& p = make_panel(0, 0, 174, 122);
  int a = panel_add_item(&p, ItemSeparator, 0, 6, 92, 168, 94, "");
  p.items[a].flags |= ItemEtched;
  int b = panel_add_item(&p, ItemSeparator, 0, 10, 10, 13, 40, "");
  p.items[b].flags |= ItemEtched;
  panel_add_item(&p, ItemSeparator, 0, 20, 50, 60, 51, "");
  paint_all(p);
  Snapshot s = ui_shot(p);
  // An etched separator is split along its length. The one of 162 x 2 is divided into rows and the
  // one of 3 x 30 into columns; the first line is one unit thick and the second colour takes the
  // rest. Without the flag the rectangle is filled in one colour.
  EXPECT_TRUE(s.all(6, 92, 168, 93, pal(1)));
  EXPECT_TRUE(s.all(6, 93, 168, 94, pal(2)));
  EXPECT_TRUE(s.all(10, 10, 11, 40, pal(1)));
  EXPECT_TRUE(s.all(11, 10, 13, 40, pal(2)));
  EXPECT_TRUE(s.all(20, 50, 60, 51, pal(24)));
  EXPECT_EQ(s.at(168, 92), pal(3));
}

TEST_F(OtherPaint, EmptyPanelPaintsBackgroundAndFrame) {
  // The last argument asks for the frame. The second panel leaves it out and is plain background
  // right up to its edges.
  Panel& p = make_panel(0, 0, 174, 24, true);
  paint_all(p);
  Snapshot s = ui_shot(p);
  ASSERT_EQ(s.w, 174);
  ASSERT_EQ(s.h, 24);
  EXPECT_TRUE(s.all(1, 0, 173, 1, pal(27)));
  EXPECT_TRUE(s.all(0, 0, 1, 24, pal(27)));
  EXPECT_TRUE(s.all(1, 23, 174, 24, pal(28)));
  EXPECT_TRUE(s.all(173, 1, 174, 23, pal(28)));
  EXPECT_EQ(s.at(173, 0), pal(27)) << "the light lines own the top-right corner";
  EXPECT_EQ(s.at(0, 23), pal(27)) << "and the bottom-left one";
  EXPECT_TRUE(s.all(1, 1, 173, 23, pal(3)));

  Panel& q = make_panel(0, 30, 50, 20);
  paint_all(q);
  Snapshot t = ui_shot(q);
  EXPECT_TRUE(t.all(0, 0, 50, 20, pal(3)));
}

TEST_F(OtherPaint, LaterItemsPaintOverEarlierOnes) {
  Panel& p = make_panel(0, 0, 100, 40);
  panel_add_item(&p, ItemSeparator, 0, 0, 0, 50, 20, "");
  // This item lies within the first one and has the higher index. Items are painted in index
  // order, so it covers the first where they overlap, while (5, 5) still shows the lower one.
  int b = panel_add_item(&p, ItemSeparator, 0, 10, 5, 30, 15, "");
  p.items[b].flags |= ItemEtched;
  paint_all(p);
  Snapshot s = ui_shot(p);
  EXPECT_EQ(s.at(5, 5), pal(24));
  EXPECT_EQ(s.at(15, 5), pal(1));
  EXPECT_EQ(s.at(15, 10), pal(2));
}

using BufferPaint = PaintFixture;

TEST_F(BufferPaint, ScaleTwoCopiesCrispSquares) {
  toolkit_set_scale(2);
  Panel& p = make_panel(0, 0, 174, 136);
  add_slider_row(p, 22, "pitch", 0, 480, 240, true);
  paint_all(p);
  EXPECT_EQ(p.back_buffer_width, 174) << "the back buffer is in UI units";
  EXPECT_EQ(p.back_buffer_height, 136);
  Snapshot ui = ui_shot(p);
  Snapshot dev = device_shot(p);
  ASSERT_EQ(dev.w, 348);
  ASSERT_EQ(dev.h, 272);
  int mismatches = 0;
  for (int y = 0; y < dev.h; ++y) {
    // Integer division maps each 2 x 2 block of device pixels to one buffer pixel, so a blurred or
    // shifted copy would count as a mismatch. One total stands for some 94,000 comparisons.
    for (int x = 0; x < dev.w; ++x) mismatches += dev.at(x, y) != ui.at(x / 2, y / 2);
  }
  EXPECT_EQ(mismatches, 0);
  // Device pixels (170, 68) and (171, 69) belong to the same UI pixel (85, 34), the top-left
  // corner of the knob's frame.
  EXPECT_EQ(dev.at(170, 68), pal(29));
  EXPECT_EQ(dev.at(171, 69), pal(29));
}

TEST_F(BufferPaint, OddUpdateRectangleAtScaleTwoIsWidenedToWholeUnits) {
  toolkit_set_scale(2);
  Panel& p = make_panel(0, 0, 50, 30);
  paint_all(p);
  Snapshot before = device_shot(p);
  ASSERT_TRUE(before.all(0, 0, 100, 60, pal(3)));
  // Change what the panel would paint without telling it, then repaint an odd rectangle.
  p.background_colour = 10;
  validate(p);
  // At scale 2 the left and top edges are rounded down and the right and bottom ones up: 3 / 2
  // gives 1, 5 / 2 gives 2, 9 / 2 gives 5 and 11 / 2 gives 6. Rounding the far edges down would
  // leave the last device column and row unpainted.
  RECT odd{3, 5, 9, 11};
  InvalidateRect(p.hwnd, &odd, FALSE);
  UpdateWindow(p.hwnd);
  Snapshot after = device_shot(p);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 14; ++x) {
      // Windows clips painting to the update area. The window changes only inside the odd
      // rectangle, although the buffer was painted for the wider one, which covers device pixels
      // (2, 4, 10, 12).
      bool inside = x >= 3 && x < 9 && y >= 5 && y < 11;
      EXPECT_EQ(after.at(x, y), inside ? pal(10) : pal(3)) << "device " << x << "," << y;
    }
  }
  // In UI units the covering rectangle (1, 2, 5, 6) was painted, nothing else.
  Snapshot ui = ui_shot(p);
  EXPECT_TRUE(ui.all(1, 2, 5, 6, pal(10)));
  EXPECT_EQ(ui.at(0, 2), pal(3));
  EXPECT_EQ(ui.at(5, 2), pal(3));
  EXPECT_EQ(ui.at(1, 1), pal(3));
  EXPECT_EQ(ui.at(1, 6), pal(3));
}

TEST_F(BufferPaint, ShrunkPanelKeepsItsBufferGrownOneGetsANewOne) {
  Panel& p = make_panel(0, 0, 100, 50);
  paint_all(p);
  ASSERT_NE(p.back_buffer, nullptr);
  HBITMAP first = p.back_buffer;
  EXPECT_EQ(p.back_buffer_width, 100);
  EXPECT_EQ(p.back_buffer_height, 50);
  SetWindowPos(p.hwnd, nullptr, 0, 0, 60, 30, SWP_NOMOVE | SWP_NOZORDER);
  paint_all(p);
  EXPECT_EQ(p.back_buffer, first);
  EXPECT_EQ(p.back_buffer_width, 100);
  EXPECT_EQ(p.back_buffer_height, 50);
  // The new width exceeds the buffer while the height of 40 would still fit in 50. One side being
  // too small is enough, and the new buffer takes the panel's present size and not the larger of
  // both.
  SetWindowPos(p.hwnd, nullptr, 0, 0, 120, 40, SWP_NOMOVE | SWP_NOZORDER);
  paint_all(p);
  EXPECT_EQ(p.back_buffer_width, 120);
  EXPECT_EQ(p.back_buffer_height, 40);
  BITMAP bm;
  // The bitmap itself is asked for its size, so the recorded width and height are checked against
  // the real object. Comparing handles would prove little here, since GDI may reuse the value of a
  // deleted one.
  ASSERT_NE(GetObjectA(p.back_buffer, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 120);
  EXPECT_EQ(bm.bmHeight, 40);
}

TEST_F(BufferPaint, ZoomingInKeepsTheBuffer) {
  Panel& p = make_panel(0, 0, 100, 50);
  paint_all(p);
  HBITMAP first = p.back_buffer;
  toolkit_set_scale(2);
  paint_all(p);
  EXPECT_EQ(p.back_buffer, first) << "the panel is the same size in UI units";
  EXPECT_EQ(p.back_buffer_width, 100);
  EXPECT_EQ(p.back_buffer_height, 50);
}

TEST_F(BufferPaint, OnlyItemsTouchingTheUpdateAreaArePainted) {
  Panel& p = make_panel(0, 0, 100, 40);
  int a = panel_add_item(&p, ItemSeparator, 0, 0, 0, 20, 10, "");
  int b = panel_add_item(&p, ItemSeparator, 0, 50, 0, 70, 10, "");
  paint_all(p);
  // Paint into the back buffer behind the panel's back, then repaint only item a.
  p.items[b].flags |= ItemEtched;
  p.items[a].flags |= ItemEtched;
  validate(p);
  panel_invalidate_item(&p, a);
  UpdateWindow(p.hwnd);
  Snapshot s = ui_shot(p);
  EXPECT_EQ(s.at(5, 0), pal(1));
  EXPECT_EQ(s.at(55, 0), pal(24)) << "item b was not repainted";
}

}  // namespace
