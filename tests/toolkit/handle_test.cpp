// Handles: markers on a track that take input as sliders do, grabbed on a strip
// around the marker, dragged sideways only, painted as a line with a grip, and a
// custom item painted by the panel's hook.
#include "draw/palette.h"
#include "tests/toolkit/harness.h"
#include "toolkit/panel_internal.h"

namespace {

using HandleTest = PanelTest;

// Right and bottom edges are exclusive, so the track covers columns 10 to 110 and rows 5 to 44.
// Its 101 columns leave 100 gaps, so with a maximum of 1000 neighbouring marker columns lie 10
// values apart.
constexpr int kLeft = 10, kTop = 5, kWidth = 101, kBottom = 45;

// A handle on a track kWidth columns wide from x = kLeft.
int add_handle(Panel& p, int max, int value, int default_value, int step = 1) {
  int i = panel_add_item(&p, ItemHandle, 0, kLeft, kTop, kLeft + kWidth, kBottom, "");
  panel_set_item_range(&p, i, 0, max, default_value, step);
  // Written straight into the item, so a case can hand over a value outside 0..max, such as 2000
  // or -7.
  p.items[i].value = value;
  return i;
}

// The column is kLeft + value * 100 / max, rounded to nearest with halves going up and held inside
// the track: 4 of 1000 gives 0.4 and stays at kLeft, 5 gives 0.5 and moves one column on. In the
// last case value * 100 is 100000000000, which does not fit in 32 bits.
TEST_F(HandleTest, MarkerColumnSpreadsTheRangeOverTheTrack) {
  Panel& p = make_panel(0, 0, 200, 60);
  struct Case {
    int max, value, column;
  } cases[] = {{1000, 0, kLeft},  {1000, 1000, kLeft + 100}, {1000, 500, kLeft + 50},
               {1000, 4, kLeft},  {1000, 5, kLeft + 1},      {1000, 2000, kLeft + 100},
               {1000, -7, kLeft}, {3, 1, kLeft + 33},        {2000000000, 1000000000, kLeft + 50}};
  for (const Case& c : cases) {
    int i = add_handle(p, c.max, c.value, 0);
    EXPECT_EQ(handle_x(&p.items[i]), c.column) << c.max << " " << c.value;
    const PanelRect strip = handle_strip(&p.items[i]);
    // The strip is 2 * kHandleGrip + 1 columns wide and centred on the marker, with an exclusive
    // right edge.
    EXPECT_EQ(strip.left, c.column - kHandleGrip);
    EXPECT_EQ(strip.right, c.column + kHandleGrip + 1);
  }
}

TEST_F(HandleTest, HitOnItsStripOnlyAndTheTopmostWins) {
  Panel& p = make_panel(0, 0, 200, 60);
  const int start = add_handle(p, 1000, 200, 0);   // column 30
  const int end = add_handle(p, 1000, 800, 1000);  // column 90
  EXPECT_EQ(panel_hit_test(&p, kLeft + 20 - kHandleGrip, 20), start);
  EXPECT_EQ(panel_hit_test(&p, kLeft + 20 + kHandleGrip, 20), start);
  EXPECT_EQ(panel_hit_test(&p, kLeft + 20 + kHandleGrip + 1, 20), -1);
  EXPECT_EQ(panel_hit_test(&p, kLeft + 50, 20), -1) << "between the handles";
  EXPECT_EQ(panel_hit_test(&p, kLeft + 80, kTop), end);
  // kBottom is the first row past the track, so it no longer hits.
  EXPECT_EQ(panel_hit_test(&p, kLeft + 80, kBottom), -1) << "below the track";
  // Both markers now sit on column 90 with identical strips, so the order of adding decides.
  // Disabling the upper one below lets the hit fall through to the other.
  p.items[start].value = 800;
  EXPECT_EQ(panel_hit_test(&p, kLeft + 80, 20), end) << "on one column the later item is on top";
  panel_set_item_flags(&p, end, ItemDisabled, true);
  EXPECT_EQ(panel_hit_test(&p, kLeft + 80, 20), start);
}

// The range of 1010 is spread over the full 101 columns while dragging, so one column is worth 10:
// 25 to the right turns 200 into 450. The vertical part is dropped, and a release commits even
// when the value stayed put.
TEST_F(HandleTest, DragFollowsTheSidewaysMotionOnly) {
  struct Case {
    const char* name;
    int dx, dy, expected;
  } cases[] = {{"right", 25, 0, 450},
               {"left", -10, 0, 100},
               {"up does nothing", 0, -30, 200},
               {"down does nothing", 0, 30, 200},
               {"diagonal takes the sideways part", 20, 25, 400},
               {"past the end clamps", 200, 0, 1010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel& p = make_panel(0, 0, 200, 60);
    // 1000 over a track of 101 columns: one column of motion is 1000 / 101.
    const int i = add_handle(p, 1010, 200, 0);
    // The marker is at 200 * 100 / 1010 = 19.8, rounded to 20, so the press lands on column 30.
    const int x = handle_x(&p.items[i]);
    mouse(p, WM_LBUTTONDOWN, x, 20);
    ASSERT_EQ(p.pressed_item, i);
    EXPECT_EQ(p.focus_item, i) << "a pressed handle takes the focus";
    mouse(p, WM_MOUSEMOVE, x + c.dx, 20 + c.dy);
    mouse(p, WM_LBUTTONUP, x + c.dx, 20 + c.dy);
    EXPECT_EQ(p.items[i].value, c.expected);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back().code, NotifyCommit);
  }
}

// With a step of 7, a page key moves ten steps (500 to 570) and two wheel notches move 14 up from
// 0. Every key starts from the value the previous one left, so the order of the steps matters.
TEST_F(HandleTest, KeysWheelAndResetMoveItAsASlider) {
  Panel& p = make_panel(0, 0, 200, 60);
  const int i = add_handle(p, 1000, 500, 1000, 7);
  focus(p);
  p.focus_item = i;
  struct Step {
    int key, value;
  } steps[] = {{VK_LEFT, 493}, {VK_RIGHT, 500}, {VK_PRIOR, 570}, {VK_NEXT, 500},
               {VK_HOME, 0},   {VK_END, 1000},  {VK_LEFT, 993},  {VK_DELETE, 1000}};
  for (const Step& s : steps) {
    key(p, s.key);
    EXPECT_EQ(p.items[i].value, s.value) << s.key;
  }
  key(p, VK_HOME);
  wheel(p, handle_x(&p.items[i]), 20, 2 * WHEEL_DELTA);
  EXPECT_EQ(p.items[i].value, 14);
  mouse(p, WM_RBUTTONUP, handle_x(&p.items[i]), 20);
  EXPECT_EQ(p.items[i].value, 1000) << "a right click puts it back at its default";
}

TEST_F(HandleTest, PaintsALineWithItsGripAndTheCustomItemThroughTheHook) {
  Panel& p = make_panel(0, 0, 200, 60);
  // Static, so that the lambda can write it without a capture.
  static int painted_index = -1;
  p.paint_custom = [](const Panel*, int index, HDC dc) {
    painted_index = index;
    RECT r{kLeft, kTop, kLeft + kWidth, kBottom};
    FillRect(dc, &r, palette_brush(18));
  };
  // Added before the handles; the pixels below show their lines on top of its fill.
  const int picture = panel_add_item(&p, ItemCustom, 0, kLeft, kTop, kLeft + kWidth, kBottom, "");
  const int start = add_handle(p, 100, 20, 0);  // column 30, grip to the right
  add_handle(p, 100, 70, 100);                  // column 80, grip to the left
  paint_all(p);
  EXPECT_EQ(painted_index, picture);
  EXPECT_EQ(panel_hit_test(&p, kLeft + 5, 20), -1) << "the custom item takes no input";
  const COLORREF line = palette_colour(29), back = palette_colour(18);
  // The two markers are at x = 30 and x = 80. Colour at x = 33 but not at x = 27 shows a grip on
  // the right of the first, and x = 77 against x = 83 shows one on the left of the second.
  // Background at x = 29 and x = 31 shows the line is a single column wide.
  struct Pixel {
    int x, y;
    COLORREF colour;
  } pixels[] = {{kLeft + 20, kTop, line}, {kLeft + 20, kBottom - 1, line}, {kLeft + 21, 20, back},
                {kLeft + 19, 20, back},   {kLeft + 23, kTop + 3, line},    {kLeft + 17, kTop, back},
                {kLeft + 70, 30, line},   {kLeft + 67, kTop + 3, line},    {kLeft + 73, kTop, back},
                {kLeft + 50, 20, back}};
  for (const Pixel& px : pixels) EXPECT_EQ(ui_pixel(p, px.x, px.y), px.colour) << px.x << "," << px.y;
  panel_set_item_flags(&p, start, ItemDisabled, true);
  paint_all(p);
  EXPECT_EQ(ui_pixel(p, kLeft + 20, 20), palette_colour(8)) << "disabled";
}

}  // namespace
