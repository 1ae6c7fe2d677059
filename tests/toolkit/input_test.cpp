// Panel input through real messages: presses, drags, the wheel, keys, focus and hover.
#include "tests/toolkit/harness.h"
#include "toolkit/panel_internal.h"

namespace {

using InputTest = PanelTest;

// A slider whose content is `width` units wide starting at x = 5.
int add_slider(Panel& p, int top, int width, int min, int max, int value, int step = 1) {
  // The bounds are 10 units wider than the content, 5 on either side. Both matter to the tests:
  // hits are decided by the bounds (0 to width + 9), while a drag is scaled by the content width.
  // The default value is min until a test sets the range again.
  int i = panel_add_item(&p, ItemSlider, 110, 0, top, width + 10, top + 22, "amp");
  panel_set_item_content(&p, i, 5, top + 1, 5 + width, top + 21);
  panel_set_item_range(&p, i, min, max, min, step);
  p.items[i].value = value;
  return i;
}

std::vector<int> codes() {
  std::vector<int> out;
  for (const Note& n : g_notes) out.push_back(n.code);
  return out;
}

// Had the press moved the value to the pointer, x = 50 would have given (50 - 5) * 400 / 100 = 180
// instead of 123. With no move there is no NotifyChange, yet the release still commits.
TEST_F(InputTest, PressAndReleaseWithoutMovingCommitsTheSameValue) {
  Panel& p = make_panel(0, 0, 200, 60);
  int i = add_slider(p, 0, 100, 0, 400, 123);
  mouse(p, WM_LBUTTONDOWN, 50, 10);
  EXPECT_EQ(p.pressed_item, i);
  EXPECT_EQ(GetCapture(), p.hwnd);
  EXPECT_EQ(p.items[i].value, 123) << "the value does not jump to the pointer";
  mouse(p, WM_LBUTTONUP, 50, 10);
  EXPECT_EQ(p.pressed_item, -1);
  EXPECT_NE(GetCapture(), p.hwnd);
  EXPECT_EQ(p.items[i].value, 123);
  ASSERT_EQ(codes(), (std::vector<int>{NotifyCommit})) << describe_notes();
  EXPECT_FALSE(g_notes[0].captured) << "the capture is released before the commit";
}

// The value follows start + (dx - dy) * (max - min) / width, with the motion divided by four under
// Shift. The result is rounded to nearest with halves going up, then held inside the range. The
// bits slider gets -40 * 6 / 158 = -1.52, so 7 drops by 2 to 5.
TEST_F(InputTest, DragMapsPointerTravelToValue) {
  struct Case {
    const char* name;
    int min, max, start, width;
    bool fine;
    int dx, dy;
    int expected;
  } cases[] = {
      {"one content width right", 0, 400, 0, 100, false, 100, 0, 400},
      {"one content width with shift", 0, 400, 0, 100, true, 100, 0, 100},
      {"up counts like right", 0, 400, 0, 100, false, 0, -50, 200},
      {"right and up add", 0, 400, 0, 100, false, 30, -20, 200},
      {"right and down cancel", 0, 400, 200, 100, false, 30, 30, 200},
      {"left lowers", 0, 400, 200, 100, false, -25, 0, 100},
      {"down lowers", 0, 400, 200, 100, false, 0, 25, 100},
      {"past the end clamps", 0, 400, 300, 100, false, 90, 0, 400},
      {"past the start clamps", 0, 400, 100, 100, false, -90, 0, 0},
      {"half up rounds up", 0, 100, 50, 200, false, 1, 0, 51},
      {"one and a half rounds up", 0, 100, 50, 200, false, 3, 0, 52},
      {"minus a half rounds up to zero", 0, 100, 50, 200, false, -1, 0, 50},
      {"minus one exactly", 0, 100, 50, 200, false, -2, 0, 49},
      {"minus one and a half rounds up", 0, 100, 50, 200, false, -3, 0, 49},
      {"fine minus a quarter", 0, 400, 200, 100, true, -1, 0, 199},
      {"fine minus a half rounds up to zero", 0, 100, 50, 100, true, -2, 0, 50},
      {"reversed range moves against the pointer", 100, 0, 0, 100, false, 50, 0, 0},
      {"bits slider", 2, 8, 7, 158, false, -40, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel& p = make_panel(0, 0, 400, 60);
    int i = add_slider(p, 0, c.width, c.min, c.max, c.start);
    // Shift has to be set before the press, as drag_fine is checked right after it.
    set_key_down(VK_SHIFT, c.fine);
    g_notes.clear();
    mouse(p, WM_LBUTTONDOWN, 40, 10);
    EXPECT_EQ(p.drag_fine, c.fine);
    mouse(p, WM_MOUSEMOVE, 40 + c.dx, 10 + c.dy);
    EXPECT_EQ(p.items[i].value, c.expected);
    mouse(p, WM_LBUTTONUP, 40 + c.dx, 10 + c.dy);
    EXPECT_EQ(p.items[i].value, c.expected);
    std::vector<int> want;
    // NotifyChange is expected just when the move altered the value. The release at the same point
    // adds the commit and no second change.
    if (c.expected != c.start) want.push_back(NotifyChange);
    want.push_back(NotifyCommit);
    EXPECT_EQ(codes(), want) << describe_notes();
    set_key_down(VK_SHIFT, false);
    // There are 18 cases and eight pool slots, so every round gives its slot back. The window goes
    // first, because the next make_panel resets the same record.
    DestroyWindow(p.hwnd);
    used_.clear();
  }
}

// If every move were rounded by itself, a third would become 0 each time and the slider would stay
// at 0. Measuring from the press at x = 10 lets the fractions add up: x = 12 gives 2/3, which
// rounds to 1.
TEST_F(InputTest, DragStepsAreMeasuredFromTheAnchorNotAccumulated) {
  Panel& p = make_panel(0, 0, 400, 60);
  int i = add_slider(p, 0, 300, 0, 100, 0);  // a third of a value per unit
  mouse(p, WM_LBUTTONDOWN, 10, 10);
  std::vector<int> seen;
  for (int x = 11; x <= 16; ++x) {
    mouse(p, WM_MOUSEMOVE, x, 10);
    seen.push_back(p.items[i].value);
  }
  // 1/3, 2/3, 3/3, 4/3, 5/3, 6/3 rounded
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 1, 2, 2}));
  mouse(p, WM_LBUTTONUP, 16, 10);
}

// At full speed one unit is worth 4 values, with Shift it is worth 1. Without a new anchor,
// pressing Shift at x = 31 would rescale the whole travel so far, 21 units, and drop the value
// from 80 to 21.
TEST_F(InputTest, ShiftPressedAndReleasedMidDragDoesNotJump) {
  Panel& p = make_panel(0, 0, 400, 60);
  int i = add_slider(p, 0, 100, 0, 400, 0);
  mouse(p, WM_LBUTTONDOWN, 10, 10);
  mouse(p, WM_MOUSEMOVE, 30, 10);
  ASSERT_EQ(p.items[i].value, 80);
  set_key_down(VK_SHIFT, true);
  // The unit between x = 30 and x = 31 is given up here: the move that notices the key only sets
  // the anchor.
  mouse(p, WM_MOUSEMOVE, 31, 10);
  EXPECT_EQ(p.items[i].value, 80) << "re-anchored where the key changed";
  EXPECT_TRUE(p.drag_fine);
  EXPECT_EQ(p.drag_anchor_x, 31);
  EXPECT_EQ(p.drag_anchor_value, 80);
  // 20 units from the new anchor at a quarter of the speed: 80 + 20 = 100.
  mouse(p, WM_MOUSEMOVE, 51, 10);
  EXPECT_EQ(p.items[i].value, 100);
  set_key_down(VK_SHIFT, false);
  // A move without motion, which gives the drag a chance to notice the released key and anchor at
  // 51. The 10 units that follow then add 40.
  mouse(p, WM_MOUSEMOVE, 51, 10);
  EXPECT_EQ(p.items[i].value, 100) << "releasing it does not jump either";
  mouse(p, WM_MOUSEMOVE, 61, 10);
  EXPECT_EQ(p.items[i].value, 140);
  mouse(p, WM_LBUTTONUP, 61, 10);
  // k + 1 < size() is used rather than size() - 1, which would wrap around for an empty list. The
  // notes before the last are sent during the drag, so the panel still holds the capture.
  for (size_t k = 0; k + 1 < g_notes.size(); ++k) {
    EXPECT_EQ(g_notes[k].code, NotifyChange);
    EXPECT_TRUE(g_notes[k].captured);
  }
  EXPECT_EQ(g_notes.back().code, NotifyCommit);
}

// Device positions are divided by the scale rounding towards minus infinity. At scale 2, -1 is
// unit -1 and -3 is unit -2, giving 49 and 48. Plain integer division would turn -1 into 0 and
// make the unit around zero twice as wide as the others.
TEST_F(InputTest, DeviceCoordinatesBecomeUnitsRoundingDown) {
  struct Case {
    int scale, device_x;
    int expected;  // value after pressing at UI 0 and moving to device_x
  } cases[] = {
      {1, 3, 53}, {1, -1, 49}, {2, 3, 51}, {2, 1, 50}, {2, -1, 49}, {2, -2, 49}, {2, -3, 48}, {2, -4, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " device x " << c.device_x);
    toolkit_set_scale(c.scale);
    Panel& p = make_panel(0, 0, 200, 60);
    int i = panel_add_item(&p, ItemSlider, 1, 0, 0, 100, 22, "s");
    panel_set_item_range(&p, i, 0, 100, 0, 1);  // content 0..100: one value per unit
    p.items[i].value = 50;
    mouse_device(p, WM_LBUTTONDOWN, c.scale - 1, 5 * c.scale);  // the last pixel of unit 0
    ASSERT_EQ(p.pressed_item, i);
    EXPECT_EQ(p.drag_anchor_x, 0);
    mouse_device(p, WM_MOUSEMOVE, c.device_x, 5 * c.scale);
    EXPECT_EQ(p.items[i].value, c.expected);
    mouse_device(p, WM_LBUTTONUP, c.device_x, 5 * c.scale);
    DestroyWindow(p.hwnd);
    used_.clear();
  }
}

// At scale 2 the button's units 29..68 by 3..20 cover device pixels 58..137 by 6..41. The cases
// take the corner pixels inside and their neighbours just past each edge.
TEST_F(InputTest, HitTestAtScaleTwoUsesUnits) {
  struct Case {
    int device_x, device_y;
    bool hit;
  } cases[] = {
      {58, 6, true}, {57, 6, false}, {137, 41, true}, {138, 6, false}, {60, 42, false}, {59, 5, false},
  };
  toolkit_set_scale(2);
  Panel& p = make_panel(0, 0, 174, 24);
  int b = panel_add_item(&p, ItemButton, 101, 29, 3, 69, 21, "open");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device_x << "," << c.device_y);
    g_notes.clear();
    mouse_device(p, WM_LBUTTONDOWN, c.device_x, c.device_y);
    EXPECT_EQ(p.pressed_item, c.hit ? b : -1);
    mouse_device(p, WM_LBUTTONUP, c.device_x, c.device_y);
    std::vector<int> want;
    // A press that hit nothing leaves no pressed item, so its release sends nothing.
    if (c.hit) want = {NotifyActivate};
    EXPECT_EQ(codes(), want);
  }
}

// pressed_inside follows the pointer while the button is held, and the release looks at where the
// pointer is then. Leaving cancels the click, but coming back before the release restores it.
TEST_F(InputTest, ButtonActivatesOnlyWhenReleasedInside) {
  Panel& p = make_panel(0, 0, 174, 24);
  int b = panel_add_item(&p, ItemButton, 101, 29, 3, 69, 21, "open");
  mouse(p, WM_LBUTTONDOWN, 30, 10);
  EXPECT_EQ(p.pressed_item, b);
  EXPECT_TRUE(p.pressed_inside);
  mouse(p, WM_MOUSEMOVE, 80, 10);
  EXPECT_FALSE(p.pressed_inside);
  mouse(p, WM_LBUTTONUP, 80, 10);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();
  EXPECT_NE(GetCapture(), p.hwnd);

  mouse(p, WM_LBUTTONDOWN, 30, 10);
  mouse(p, WM_MOUSEMOVE, 80, 10);
  // 68,20 is the last unit inside, since the right and bottom edges 69 and 21 are exclusive.
  mouse(p, WM_MOUSEMOVE, 68, 20);
  EXPECT_TRUE(p.pressed_inside);
  mouse(p, WM_LBUTTONUP, 68, 20);
  ASSERT_EQ(codes(), (std::vector<int>{NotifyActivate}));
  EXPECT_EQ(g_notes[0].index, b);
  EXPECT_FALSE(g_notes[0].captured);
  EXPECT_EQ(p.hover_item, -1) << "hover is not tracked while a button is held";
}

// Windows replaces the second button-down of a double click with WM_LBUTTONDBLCLK, so that message
// must also count as a press, or quick clicking would lose every other activation. The checkbox
// reports the double click in addition to, and after, its second activation.
TEST_F(InputTest, DoubleClicks) {
  struct Case {
    int type;
    std::vector<int> expected;
  } cases[] = {
      {ItemCheckbox, {NotifyActivate, NotifyActivate, NotifyDoubleClick}},
      {ItemButton, {NotifyActivate, NotifyActivate}},
      {ItemSlider, {NotifyCommit, NotifyCommit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    Panel& p = make_panel(0, 0, 174, 40);
    int i = panel_add_item(&p, c.type, 119, 8, 2, 90, 20, "model output");
    g_notes.clear();
    mouse(p, WM_LBUTTONDOWN, 10, 10);
    mouse(p, WM_LBUTTONUP, 10, 10);
    mouse(p, WM_LBUTTONDBLCLK, 10, 10);
    mouse(p, WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(codes(), c.expected) << describe_notes();
    for (const Note& n : g_notes) EXPECT_EQ(n.index, i);
    if (c.type == ItemCheckbox) {
      // The note holds a copy of the flags from its arrival, so the first toggle can still be seen
      // after the second one has undone it.
      EXPECT_EQ(g_notes[0].flags & ItemChecked, uint32_t{ItemChecked}) << "toggled before the notification";
      EXPECT_EQ(g_notes[1].flags & ItemChecked, 0u);
      EXPECT_EQ(p.items[i].flags & ItemChecked, 0u);
    }
    DestroyWindow(p.hwnd);
    used_.clear();
  }
}

TEST_F(InputTest, DoubleClickOnEmptySpaceSendsNothing) {
  Panel& p = make_panel(0, 0, 174, 40);
  panel_add_item(&p, ItemCheckbox, 119, 8, 2, 90, 20, "model output");
  mouse(p, WM_LBUTTONDBLCLK, 150, 30);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();
}

// Losing the capture ends a press without a button-up. A slider commits the value it has reached,
// so its owner still gets the closing notification, while a button drops the press.
TEST_F(InputTest, CaptureLossEndsAPress) {
  Panel& p = make_panel(0, 0, 200, 60);
  int s = add_slider(p, 0, 100, 0, 400, 0);
  int b = panel_add_item(&p, ItemButton, 101, 120, 30, 180, 48, "open");
  mouse(p, WM_LBUTTONDOWN, 10, 10);
  mouse(p, WM_MOUSEMOVE, 20, 10);
  g_notes.clear();
  // SetCapture on another window makes Windows send WM_CAPTURECHANGED to the panel before the call
  // returns, so the result can be checked at once.
  SetCapture(top_);
  EXPECT_EQ(p.pressed_item, -1);
  EXPECT_EQ(codes(), (std::vector<int>{NotifyCommit}));
  EXPECT_EQ(g_notes[0].index, s);
  // 10 units at 4 values each; the dragged value is kept, not rolled back.
  EXPECT_EQ(p.items[s].value, 40);
  ReleaseCapture();

  g_notes.clear();
  mouse(p, WM_LBUTTONDOWN, 130, 35);
  ASSERT_EQ(p.pressed_item, b);
  SetCapture(top_);
  EXPECT_EQ(p.pressed_item, -1);
  EXPECT_FALSE(p.pressed_inside);
  // This late release finds no pressed item.
  mouse(p, WM_LBUTTONUP, 130, 35);
  EXPECT_TRUE(g_notes.empty()) << "a button press ended this way does not activate";
  ReleaseCapture();
}

TEST_F(InputTest, CaptureChangedToThePanelItselfIsNotALoss) {
  Panel& p = make_panel(0, 0, 200, 60);
  int s = add_slider(p, 0, 100, 0, 400, 0);
  mouse(p, WM_LBUTTONDOWN, 10, 10);
  // The lparam names the window that gains the capture. When that is the panel itself the press
  // has to go on, or a repeated SetCapture would cut a drag short.
  SendMessageA(p.hwnd, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(p.hwnd));
  EXPECT_EQ(p.pressed_item, s);
  EXPECT_TRUE(g_notes.empty());
  mouse(p, WM_LBUTTONUP, 10, 10);
}

// On a slider both buttons put the default back and report it as a change and a commit, or send
// nothing if it was already there. On a button or checkbox the right button gives NotifyRightClick
// and the middle one nothing.
TEST_F(InputTest, RightAndMiddleReleases) {
  Panel& p = make_panel(0, 0, 200, 100);
  int s = add_slider(p, 0, 100, 0, 400, 0);
  // add_slider made the default equal to min; a default of 100 lets a reset be told apart from a
  // jump to the start of the range.
  panel_set_item_range(&p, s, 0, 400, 100, 1);
  int b = panel_add_item(&p, ItemButton, 101, 120, 30, 180, 48, "open");
  int c = panel_add_item(&p, ItemCheckbox, 120, 10, 60, 80, 78, "bit reverse");
  struct Case {
    UINT message;
    int x, y, start;
    std::vector<int> expected;
    int index, value;
  } cases[] = {
      {WM_RBUTTONUP, 10, 10, 300, {NotifyChange, NotifyCommit}, s, 100},
      {WM_RBUTTONUP, 10, 10, 100, {}, s, 100},
      {WM_MBUTTONUP, 10, 10, 0, {NotifyChange, NotifyCommit}, s, 100},
      {WM_MBUTTONUP, 10, 10, 100, {}, s, 100},
      {WM_RBUTTONUP, 130, 35, 0, {NotifyRightClick}, b, 0},
      {WM_RBUTTONUP, 20, 65, 0, {NotifyRightClick}, c, 0},
      {WM_MBUTTONUP, 130, 35, 0, {}, b, 0},
      {WM_RBUTTONUP, 190, 90, 0, {}, -1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "message " << k.message << " at " << k.x << "," << k.y);
    // The cases share one slider, so the start value is put back for each of them.
    p.items[s].value = k.start;
    g_notes.clear();
    mouse(p, k.message, k.x, k.y);
    EXPECT_EQ(codes(), k.expected) << describe_notes();
    for (const Note& n : g_notes) EXPECT_EQ(n.index, k.index);
    if (k.index == s) {
      EXPECT_EQ(p.items[s].value, k.value);
    }
  }
}

// The delta is cut to whole notches of 120 towards zero, and each notch moves one step of 5: -359
// is two notches and gives 90, 119 is none. 100 notches would add 500 and stop at the maximum of
// 400. However many notches arrive in one message, there is one change and one commit.
TEST_F(InputTest, Wheel) {
  struct Case {
    int delta, expected;
    std::vector<int> notes;
  } cases[] = {
      {120, 105, {NotifyChange, NotifyCommit}},
      {-120, 95, {NotifyChange, NotifyCommit}},
      {60, 100, {}},
      {-60, 100, {}},
      {119, 100, {}},
      {240, 110, {NotifyChange, NotifyCommit}},
      {-359, 90, {NotifyChange, NotifyCommit}},
      {120 * 100, 400, {NotifyChange, NotifyCommit}},
  };
  Panel& p = make_panel(0, 0, 200, 60);
  int s = add_slider(p, 0, 100, 0, 400, 100, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delta " << c.delta);
    p.items[s].value = 100;
    g_notes.clear();
    EXPECT_EQ(wheel(p, 20, 10, c.delta), 0);
    EXPECT_EQ(p.items[s].value, c.expected);
    EXPECT_EQ(codes(), c.notes) << describe_notes();
  }
}

// A notch that cannot raise the value sends neither a change nor a commit, and neither a button
// nor empty space reacts to the wheel.
TEST_F(InputTest, WheelAtTheLimitAndOverOtherItems) {
  Panel& p = make_panel(0, 0, 200, 60);
  int s = add_slider(p, 0, 100, 0, 400, 400);
  panel_add_item(&p, ItemButton, 101, 120, 30, 180, 48, "open");
  wheel(p, 20, 10, 120);
  EXPECT_EQ(p.items[s].value, 400);
  wheel(p, 130, 35, 120);
  wheel(p, 190, 55, 120);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();
}

// A wheel step in mid-drag would be overwritten by the next move, which is computed from the
// drag's anchor. The note list is checked before the release, because the release itself commits.
TEST_F(InputTest, WheelDuringADragIsIgnored) {
  Panel& p = make_panel(0, 0, 200, 60);
  int s = add_slider(p, 0, 100, 0, 400, 100);
  mouse(p, WM_LBUTTONDOWN, 20, 10);
  wheel(p, 20, 10, 120);
  EXPECT_EQ(p.items[s].value, 100);
  EXPECT_TRUE(g_notes.empty());
  mouse(p, WM_LBUTTONUP, 20, 10);
}

// The bounds are 110 units wide, so unit 109 hits and 110 misses. In device pixels unit 109 starts
// at 218, so a hit test on unscaled pixels would miss the slider here.
TEST_F(InputTest, WheelAtScaleTwoHitTestsInUnits) {
  toolkit_set_scale(2);
  Panel& p = make_panel(0, 0, 200, 60);
  int s = add_slider(p, 0, 100, 0, 400, 100);
  wheel(p, 109, 21, 120);  // the last unit of the slider's bounds
  EXPECT_EQ(p.items[s].value, 101);
  wheel(p, 110, 21, 120);
  EXPECT_EQ(p.items[s].value, 101);
}

// Windows delivers the wheel to the focus window, so the router looks up the panel from the screen
// position in the message instead. Its true result means the message has been dealt with. False
// leaves it to the caller, both when no panel is under the pointer and when the message is not a
// wheel message.
TEST_F(InputTest, RouteWheelSendsToThePanelUnderThePointer) {
  Panel& a = make_panel(0, 0, 200, 60);
  Panel& b = make_panel(0, 100, 200, 60);
  int sa = add_slider(a, 0, 100, 0, 400, 100);
  int sb = add_slider(b, 0, 100, 0, 400, 100);
  focus(a);
  POINT over_b = screen_point(b, 20, 10);
  MSG m{};
  m.hwnd = a.hwnd;  // the focus window, as the loop would get it
  m.message = WM_MOUSEWHEEL;
  m.wParam = MAKEWPARAM(0, 120);
  m.lParam = MAKELPARAM(over_b.x, over_b.y);
  EXPECT_TRUE(toolkit_route_wheel(&m));
  EXPECT_EQ(b.items[sb].value, 101);
  EXPECT_EQ(a.items[sa].value, 100);

  POINT over_top = screen_point(a, 20, 80);  // between the two panels
  m.lParam = MAKELPARAM(over_top.x, over_top.y);
  EXPECT_FALSE(toolkit_route_wheel(&m));
  // The position is over a panel again, so the message type is the one reason left to decline.
  m.lParam = MAKELPARAM(over_b.x, over_b.y);
  m.message = WM_MOUSEMOVE;
  EXPECT_FALSE(toolkit_route_wheel(&m));
  EXPECT_EQ(b.items[sb].value, 101);
}

// With a step of 2 the arrows move by 2 and the page keys by 20. Backspace and Delete restore the
// default, here 240. Page Down from 5 would reach -15 and stops at 0.
TEST_F(InputTest, SliderKeys) {
  struct Case {
    int key, start, expected;
    bool notified;
  } cases[] = {
      {VK_LEFT, 100, 98, true},    {VK_RIGHT, 100, 102, true}, {VK_PRIOR, 100, 120, true}, {VK_NEXT, 100, 80, true},
      {VK_HOME, 100, 0, true},     {VK_END, 100, 400, true},   {VK_BACK, 10, 240, true},   {VK_DELETE, 10, 240, true},
      {VK_RIGHT, 400, 400, false}, {VK_NEXT, 5, 0, true},      {VK_HOME, 0, 0, false},     {VK_BACK, 240, 240, false},
  };
  Panel& p = make_panel(0, 0, 200, 60);
  int s = add_slider(p, 0, 100, 0, 400, 100, 2);
  panel_set_item_range(&p, s, 0, 400, 240, 2);
  // A click makes the slider the focus item, which is where the keys go.
  mouse(p, WM_LBUTTONDOWN, 20, 10);
  mouse(p, WM_LBUTTONUP, 20, 10);
  ASSERT_EQ(p.focus_item, s);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.start);
    p.items[s].value = c.start;
    g_notes.clear();
    EXPECT_TRUE(panel_key_down(&p, c.key)) << "handled even without a change";
    EXPECT_EQ(p.items[s].value, c.expected);
    std::vector<int> want;
    if (c.notified) want = {NotifyChange, NotifyCommit};
    EXPECT_EQ(codes(), want);
  }
  // A slider has nothing to activate, so Enter is returned as not handled, like Tab and letters.
  EXPECT_FALSE(panel_key_down(&p, VK_RETURN));
  EXPECT_FALSE(panel_key_down(&p, VK_TAB));
  EXPECT_FALSE(panel_key_down(&p, 'A'));
}

// Holding Shift for a fine drag must not make the focus mark appear, so modifiers leave focus_cue
// alone and are reported as not handled.
TEST_F(InputTest, ModifierKeysAreDeclinedAndRevealNothing) {
  Panel& p = make_panel(0, 0, 200, 60);
  add_slider(p, 0, 100, 0, 400, 100);
  for (int k : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
    EXPECT_FALSE(panel_key_down(&p, k));
    EXPECT_FALSE(p.focus_cue);
  }
}

// A click gives the button the focus but leaves focus_cue off. Enter with the cue off turns it on
// and reports the key as not handled; the one after that activates. This keeps a user from
// triggering an item whose focus is not yet shown.
TEST_F(InputTest, FirstEnterOnlyRevealsTheFocus) {
  Panel& p = make_panel(0, 0, 200, 60);
  int b = panel_add_item(&p, ItemButton, 104, 10, 10, 50, 28, "dmc");
  mouse(p, WM_LBUTTONDOWN, 20, 15);
  mouse(p, WM_LBUTTONUP, 20, 15);
  ASSERT_EQ(p.focus_item, b);
  g_notes.clear();
  EXPECT_FALSE(p.focus_cue);
  EXPECT_FALSE(panel_key_down(&p, VK_RETURN)) << "passed on to default processing";
  EXPECT_TRUE(p.focus_cue);
  EXPECT_TRUE(g_notes.empty());
  key(p, VK_RETURN);
  ASSERT_EQ(codes(), (std::vector<int>{NotifyActivate}));
  EXPECT_EQ(g_notes[0].index, b);
  // A click hides the focus again, and the next Enter only reveals it.
  mouse(p, WM_LBUTTONDOWN, 100, 50);
  // The click at 100,50 lies outside the button, so no item has to be hit for the cue to go away.
  EXPECT_FALSE(p.focus_cue);
  g_notes.clear();
  key(p, VK_RETURN);
  EXPECT_TRUE(g_notes.empty());
}

TEST_F(InputTest, EnterTogglesAFocusedCheckbox) {
  Panel& p = make_panel(0, 0, 200, 60);
  int c = panel_add_item(&p, ItemCheckbox, 120, 10, 10, 80, 28, "bit reverse");
  focus(p);
  ASSERT_EQ(p.focus_item, c);
  // Down turns the focus cue on, so the Enter that follows toggles instead of merely revealing.
  // The checkbox is the sole item, so the focus wraps back to it.
  key(p, VK_DOWN);
  key(p, VK_RETURN);
  ASSERT_EQ(codes(), (std::vector<int>{NotifyActivate}));
  EXPECT_EQ(g_notes[0].flags & ItemChecked, uint32_t{ItemChecked});
  key(p, VK_RETURN);
  EXPECT_EQ(p.items[c].flags & ItemChecked, 0u);
}

// The search skips the header and the disabled checkbox and wraps at both ends, leaving s0, b2 and
// s4 as stops. With no focus item, Down, Right and End enter at the first stop, and Up, Left and
// Home at the last. Left and Right are tried from non-sliders here, because on a slider they
// change the value. A disabled item may still be the starting point, as the c3 cases show.
TEST_F(InputTest, FocusMovesAndWraps) {
  Panel& p = make_panel(0, 0, 200, 160);
  int s0 = add_slider(p, 0, 100, 0, 400, 100);
  panel_add_item(&p, ItemHeader, 0, 0, 30, 200, 48, "source");
  int b2 = panel_add_item(&p, ItemButton, 101, 0, 50, 40, 68, "open");
  int c3 = panel_add_item(&p, ItemCheckbox, 119, 0, 70, 80, 88, "model output");
  panel_set_item_flags(&p, c3, ItemDisabled, true);
  int s4 = add_slider(p, 90, 100, 0, 400, 100);
  struct Case {
    int from, key, to;
  } cases[] = {
      {s0, VK_DOWN, b2}, {b2, VK_DOWN, s4}, {s4, VK_DOWN, s0}, {s0, VK_UP, s4},    {s4, VK_UP, b2},  {b2, VK_RIGHT, s4},
      {b2, VK_LEFT, s0}, {-1, VK_DOWN, s0}, {-1, VK_UP, s4},   {-1, VK_RIGHT, s0}, {-1, VK_END, s0}, {-1, VK_LEFT, s4},
      {-1, VK_HOME, s4}, {c3, VK_DOWN, s4}, {c3, VK_LEFT, b2}, {c3, VK_UP, b2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << c.key);
    // Set directly, so no case depends on where the one before it ended.
    p.focus_item = c.from;
    g_notes.clear();
    EXPECT_TRUE(panel_key_down(&p, c.key));
    EXPECT_EQ(p.focus_item, c.to);
    EXPECT_TRUE(g_notes.empty()) << "focus moves send nothing, values stay";
  }
  EXPECT_EQ(p.items[s0].value, 100);
  EXPECT_EQ(p.items[s4].value, 100);
  // Without a focus item, keys that act on an item have no target and are passed on.
  p.focus_item = -1;
  EXPECT_FALSE(panel_key_down(&p, VK_RETURN));
  EXPECT_FALSE(panel_key_down(&p, VK_PRIOR));
}

// With no candidate the search has to end by itself and leave the focus where it was. The arrows
// still count as handled, and Left and Right do not move the disabled slider's value.
TEST_F(InputTest, EveryItemDisabledConsumesTheArrows) {
  Panel& p = make_panel(0, 0, 200, 100);
  int s = add_slider(p, 0, 100, 0, 400, 100);
  int b = panel_add_item(&p, ItemButton, 101, 0, 50, 40, 68, "open");
  focus(p);
  ASSERT_EQ(p.focus_item, s);
  panel_set_item_flags(&p, s, ItemDisabled, true);
  panel_set_item_flags(&p, b, ItemDisabled, true);
  for (int k : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT}) {
    SCOPED_TRACE(testing::Message() << "key " << k);
    EXPECT_TRUE(panel_key_down(&p, k));
    EXPECT_EQ(p.focus_item, s) << "no focusable candidate: nothing changes";
  }
  EXPECT_EQ(p.items[s].value, 100);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();
}

// The items overlap in 50..99 by 20..39. The point 60,30 lies in both and falls through to the
// enabled one, while 120,50 lies in the disabled one alone and hits nothing.
TEST_F(InputTest, DisabledItemsAreSkippedButClickingThemTakesTheFocus) {
  Panel& p = make_panel(0, 0, 200, 100);
  int a = panel_add_item(&p, ItemButton, 101, 0, 0, 100, 40, "open");
  int d = panel_add_item(&p, ItemButton, 103, 50, 20, 150, 60, "wav");  // on top of a
  panel_set_item_flags(&p, d, ItemDisabled, true);
  EXPECT_EQ(panel_hit_test(&p, 60, 30), a) << "the disabled item on top is skipped";
  EXPECT_EQ(panel_hit_test(&p, 120, 50), -1);

  // Focus is moved away and the cue switched on first, so the checks below can see the click
  // change both. The panel window takes the keyboard focus even though no item gets pressed.
  SetFocus(top_);
  p.focus_cue = true;
  mouse(p, WM_LBUTTONDOWN, 120, 50);
  EXPECT_EQ(GetFocus(), p.hwnd);
  EXPECT_FALSE(p.focus_cue);
  EXPECT_EQ(p.pressed_item, -1);
  mouse(p, WM_LBUTTONUP, 120, 50);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();
}

TEST_F(InputTest, ClickingMovesTheFocusItem) {
  Panel& p = make_panel(0, 0, 200, 100);
  int s = add_slider(p, 0, 100, 0, 400, 100);
  int c = panel_add_item(&p, ItemCheckbox, 119, 0, 50, 80, 68, "model output");
  mouse(p, WM_LBUTTONDOWN, 10, 55);
  // The focus item changes on the press, without waiting for the release.
  EXPECT_EQ(p.focus_item, c);
  mouse(p, WM_LBUTTONUP, 10, 55);
  mouse(p, WM_LBUTTONDOWN, 10, 10);
  EXPECT_EQ(p.focus_item, s);
  mouse(p, WM_LBUTTONUP, 10, 10);
}

// Four moves give three notes, because the second stays on the slider and a hover is reported just
// when the item under the pointer changes.
TEST_F(InputTest, HoverFollowsThePointer) {
  Panel& p = make_panel(0, 0, 200, 100);
  int s = add_slider(p, 0, 100, 0, 400, 100);
  int b = panel_add_item(&p, ItemButton, 101, 120, 50, 180, 68, "open");
  mouse(p, WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(p.hover_item, s);
  EXPECT_TRUE(p.hover_timer_running);
  mouse(p, WM_MOUSEMOVE, 12, 11);
  mouse(p, WM_MOUSEMOVE, 130, 55);
  mouse(p, WM_MOUSEMOVE, 190, 90);
  EXPECT_EQ(p.hover_item, -1);
  ASSERT_EQ(g_notes.size(), 3u) << describe_notes();
  EXPECT_EQ(g_notes[0].code, NotifyHover);
  EXPECT_EQ(g_notes[0].index, s);
  EXPECT_EQ(g_notes[1].index, b);
  EXPECT_EQ(g_notes[2].index, -1) << "empty space clears the hover at once";
  EXPECT_TRUE(p.hover_timer_running) << "the timer keeps running inside the panel";
}

// The hover timer asks where the real pointer is, since mouse messages stop once it leaves the
// panel. Sent mouse messages do not move that pointer, so the test places it with SetCursorPos and
// then sends WM_TIMER itself instead of waiting.
TEST_F(InputTest, HoverPollClearsTheHoverOnceThePointerLeaves) {
  Panel& p = make_panel(0, 0, 200, 100);
  int s = add_slider(p, 0, 100, 0, 400, 100);
  mouse(p, WM_MOUSEMOVE, 10, 10);
  ASSERT_EQ(p.hover_item, s);

  // Pointer still over the panel, even over empty space: nothing changes.
  POINT inside = screen_point(p, 150, 80);
  SetCursorPos(inside.x, inside.y);
  SendMessageA(p.hwnd, WM_TIMER, 1, 0);
  // The poll asks whether the pointer is over the panel, not over which item; changing items is
  // left to mouse moves.
  EXPECT_EQ(p.hover_item, s);
  EXPECT_TRUE(p.hover_timer_running);

  // Over the parent window, outside the panel.
  POINT outside = screen_point(p, 150, 150);
  SetCursorPos(outside.x, outside.y);
  g_notes.clear();
  SendMessageA(p.hwnd, WM_TIMER, 1, 0);
  EXPECT_EQ(p.hover_item, -1);
  EXPECT_FALSE(p.hover_timer_running);
  // KillTimer returns false when there is no such timer, which proves the window's own timer is
  // gone and not just the flag.
  EXPECT_FALSE(KillTimer(p.hwnd, 1)) << "the timer was killed";
  ASSERT_EQ(codes(), (std::vector<int>{NotifyHover}));
  EXPECT_EQ(g_notes[0].index, -1);

  // Hovering again starts the timer again.
  mouse(p, WM_MOUSEMOVE, 10, 10);
  EXPECT_TRUE(p.hover_timer_running);
  // Checks that the timer exists and stops it in the same call.
  EXPECT_TRUE(KillTimer(p.hwnd, 1));
  SetCursorPos(1590, 1190);
}

// During a press the pointer may leave the panel while the drag goes on, so holding the capture
// keeps both the hover and its timer alive.
TEST_F(InputTest, HoverPollKeepsTheHoverWhileThePanelHoldsTheCapture) {
  Panel& p = make_panel(0, 0, 200, 100);
  int s = add_slider(p, 0, 100, 0, 400, 100);
  mouse(p, WM_MOUSEMOVE, 10, 10);
  mouse(p, WM_LBUTTONDOWN, 10, 10);
  SetCursorPos(1590, 1190);
  SendMessageA(p.hwnd, WM_TIMER, 1, 0);
  EXPECT_EQ(p.hover_item, s);
  EXPECT_TRUE(p.hover_timer_running);
  // While pressed, moves do not change the hover item.
  mouse(p, WM_MOUSEMOVE, 190, 90);
  EXPECT_EQ(p.hover_item, s);
  mouse(p, WM_LBUTTONUP, 190, 90);
  // The release leaves the hover as it was; the first move after it brings it up to date.
  mouse(p, WM_MOUSEMOVE, 190, 90);
  EXPECT_EQ(p.hover_item, -1);
}

// SetUp parked the real pointer outside the panel, so treating timer 2 as the hover timer would
// have cleared the hover.
TEST_F(InputTest, OtherTimersAreLeftAlone) {
  Panel& p = make_panel(0, 0, 200, 100);
  int s = add_slider(p, 0, 100, 0, 400, 100);
  mouse(p, WM_MOUSEMOVE, 10, 10);
  SendMessageA(p.hwnd, WM_TIMER, 2, 0);
  EXPECT_EQ(p.hover_item, s);
}

}  // namespace
