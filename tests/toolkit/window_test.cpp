// The panel window: creation, its message table and the toolkit-wide settings.
#include <cstring>

#include "draw/bitmap_font.h"
#include "draw/cursors.h"
#include "draw/palette.h"
#include "tests/toolkit/harness.h"
#include "toolkit/panel_internal.h"

// Read in this file as the log of messages that reached the parent window, in order of arrival.
// The tests compare its exact size, so it has to be empty when a test begins.
extern std::vector<UINT> g_parent_messages;

namespace {

using WindowTest = PanelTest;

// Fills a used record with wrong values and creates a panel on it again, which separates the
// fields panel_create resets from those it leaves to the application.
TEST_F(WindowTest, CreateResetsThePanelAndMakesAChildWindow) {
  Panel& p = make_panel(0, 0, 10, 10);  // takes slot 0 of the pool; reuse the record below
  DestroyWindow(p.hwnd);
  // DestroyWindow has to come first: clearing the record wipes hwnd, and the old window could then
  // no longer be reached through it.
  std::memset(&p, 0, sizeof p);
  // The indices get values other than zero and -1, so the -1 expected below can come from neither
  // the memset nor the old content.
  p.hover_item = 5;
  p.pressed_item = 6;
  p.focus_item = 7;
  p.item_count = 9;
  p.background_colour = 20;
  p.framed = true;
  // Zero counts as not set, and creation replaces it with VK_SHIFT. The next test covers a key
  // that is already set.
  p.fine_key = 0;
  HWND hwnd = panel_create(&p, top_, 777, 3, 4, 50, 60, record_note);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(p.hwnd, hwnd);
  EXPECT_EQ(p.hover_item, -1);
  EXPECT_EQ(p.pressed_item, -1);
  EXPECT_EQ(p.focus_item, -1);
  EXPECT_EQ(p.item_count, 0);
  EXPECT_EQ(p.background_colour, 3);
  EXPECT_EQ(p.fine_key, VK_SHIFT);
  EXPECT_TRUE(p.framed) << "framed is the application's";
  EXPECT_EQ(p.position.left, 3);
  EXPECT_EQ(p.position.top, 4);
  // Creation takes a width and a height but stores edges: 3 + 50 = 53, and below it 4 + 60 = 64.
  EXPECT_EQ(p.position.right, 53);
  EXPECT_EQ(p.position.bottom, 64);
  EXPECT_EQ(p.notify, &record_note);

  char name[32];
  GetClassNameA(hwnd, name, sizeof name);
  EXPECT_STREQ(name, "twPanel");
  EXPECT_EQ(GetParent(hwnd), top_);
  EXPECT_EQ(GetDlgCtrlID(hwnd), 777);
  LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_TRUE(style & WS_TABSTOP);
  WNDCLASSA wc;
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "twPanel", &wc));
  // CS_DBLCLKS is what makes Windows send double-click messages to the class at all; without it a
  // second press arrives as a plain button down.
  EXPECT_EQ(wc.style, UINT{CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS});
  EXPECT_EQ(wc.hbrBackground, nullptr);
  RECT r;
  GetWindowRect(hwnd, &r);
  // A null source window means screen coordinates, and the RECT is passed as its two corner
  // points. The result is relative to the client area of top_, the space the creation position is
  // given in.
  MapWindowPoints(nullptr, top_, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.right - r.left, 50);
  EXPECT_EQ(r.bottom - r.top, 60);
}

TEST_F(WindowTest, CreateKeepsAFineKeyThatIsSet) {
  Panel& p = make_panel(0, 0, 10, 10);
  DestroyWindow(p.hwnd);
  p.fine_key = VK_CONTROL;
  panel_create(&p, top_, 1, 0, 0, 10, 10, nullptr);
  EXPECT_EQ(p.fine_key, VK_CONTROL);
}

// The scale is set before the panel exists, so creation itself has to apply it: 4 and 32 become 8
// and 64, and 174 by 136 becomes 348 by 272. The stored right edge is still 4 + 174 = 178.
TEST_F(WindowTest, CreatesAtTheScaleInForce) {
  toolkit_set_scale(2);
  Panel& p = make_panel(4, 32, 174, 136);
  RECT r;
  GetWindowRect(p.hwnd, &r);
  MapWindowPoints(nullptr, top_, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 64);
  EXPECT_EQ(r.right - r.left, 348);
  EXPECT_EQ(r.bottom - r.top, 272);
  EXPECT_EQ(p.position.right, 178) << "the position stays in UI units";
}

TEST_F(WindowTest, ScaleMovesAndResizesRegisteredPanels) {
  Panel& a = make_panel(4, 4, 174, 24);
  Panel& b = make_panel(4, 32, 174, 136);
  // Requests below 1 count as 1. The 2 ahead of the 0 makes that clamp a visible change from 2 to
  // 1, while -3 then asks for the scale already in force. The last row puts the scale back to 1.
  struct Case {
    int request, scale;
  } cases[] = {{2, 2}, {1, 1}, {2, 2}, {0, 1}, {-3, 1}, {3, 3}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "toolkit_set_scale(" << c.request << ")");
    toolkit_set_scale(c.request);
    EXPECT_EQ(toolkit_scale(), c.scale);
    for (Panel* p : {&a, &b}) {
      RECT r;
      GetWindowRect(p->hwnd, &r);
      MapWindowPoints(nullptr, top_, reinterpret_cast<POINT*>(&r), 2);
      // Edges are scaled from the stored position, not from the current window, so repeated
      // changes cannot drift. For b at scale 3, left is 4 * 3 = 12 and right is 178 * 3 = 534.
      EXPECT_EQ(r.left, p->position.left * c.scale);
      EXPECT_EQ(r.top, p->position.top * c.scale);
      EXPECT_EQ(r.right, p->position.right * c.scale);
      EXPECT_EQ(r.bottom, p->position.bottom * c.scale);
    }
  }
}

TEST_F(WindowTest, SettingTheCurrentScaleAgainDoesNothing) {
  Panel& p = make_panel(4, 4, 100, 50);
  toolkit_set_scale(2);
  UpdateWindow(p.hwnd);
  validate(p);
  // Moved out of place by hand: a real rescale would put it back.
  SetWindowPos(p.hwnd, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  // Clears whatever the move may have marked for repainting, so that an update region found below
  // can come from toolkit_set_scale alone.
  validate(p);
  toolkit_set_scale(2);
  EXPECT_FALSE(has_update(p));
  RECT r;
  GetWindowRect(p.hwnd, &r);
  MapWindowPoints(nullptr, top_, reinterpret_cast<POINT*>(&r), 2);
  // A rescale would have put the left edge at 4 * 2 = 8, so 30 shows that the window was not
  // touched.
  EXPECT_EQ(r.left, 30);
  toolkit_set_scale(1);
  EXPECT_TRUE(has_update(p)) << "a real change invalidates the panel";
}

// The press and the menu message must stay silent, because the release is what sends
// NotifyRightClick; a note from either of them would report one click twice.
TEST_F(WindowTest, RightButtonDownAndContextMenuDoNothing) {
  Panel& p = make_panel(0, 0, 100, 40);
  panel_add_item(&p, ItemButton, 1, 0, 0, 40, 18, "open");
  EXPECT_EQ(mouse(p, WM_RBUTTONDOWN, 5, 5), 0);
  POINT sp = screen_point(p, 5, 5);
  // WM_CONTEXTMENU carries screen coordinates, hence the converted point. DefWindowProc would pass
  // the message on from a child window to its parent, which is what the empty parent log rules
  // out.
  EXPECT_EQ(SendMessageA(p.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(p.hwnd), MAKELPARAM(sp.x, sp.y)), 0);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();
  EXPECT_TRUE(g_parent_messages.empty()) << "no context menu reaches the parent";
  mouse(p, WM_RBUTTONUP, 5, 5);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_notes[0].code, NotifyRightClick);
}

TEST_F(WindowTest, CommandLikeMessagesGoToTheParent) {
  Panel& p = make_panel(0, 0, 100, 40);
  const UINT forwarded[] = {WM_COMMAND, WM_NOTIFY, WM_HSCROLL, WM_VSCROLL, WM_DROPFILES};
  NMHDR hdr{};
  for (UINT m : forwarded) {
    // WM_NOTIFY carries a pointer to an NMHDR in lParam, so it gets a real structure for whoever
    // reads it; the other messages go with 0.
    LPARAM lp = m == WM_NOTIFY ? reinterpret_cast<LPARAM>(&hdr) : 0;
    SendMessageA(p.hwnd, m, 0, lp);
  }
  ASSERT_EQ(g_parent_messages.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(g_parent_messages[i], forwarded[i]);
}

// A nonzero answer tells Windows that the background is dealt with, in keeping with the null class
// brush checked in the creation test.
TEST_F(WindowTest, EraseBackgroundIsSuppressed) {
  Panel& p = make_panel(0, 0, 100, 40);
  HDC dc = GetDC(p.hwnd);
  EXPECT_EQ(SendMessageA(p.hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  ReleaseDC(p.hwnd, dc);
}

TEST_F(WindowTest, SetFocusPicksTheFirstFocusableItem) {
  Panel& p = make_panel(0, 0, 200, 60);
  panel_add_item(&p, ItemHeader, 0, 0, 0, 200, 18, "source");
  int b = panel_add_item(&p, ItemButton, 1, 0, 20, 40, 38, "a");
  int c = panel_add_item(&p, ItemCheckbox, 2, 50, 20, 90, 38, "b");
  // With the header passed over and b disabled, c is the first item that can take the focus,
  // although it was added last.
  panel_set_item_flags(&p, b, ItemDisabled, true);
  focus(p);
  EXPECT_EQ(p.focus_item, c);
  // A focus item that is still focusable is kept.
  panel_set_item_flags(&p, b, ItemDisabled, false);
  // The focus has to leave the panel first, since SetFocus on the window that already has it sends
  // no new WM_SETFOCUS.
  SetFocus(top_);
  focus(p);
  EXPECT_EQ(p.focus_item, c);
  // One that became unfocusable is replaced.
  SetFocus(top_);
  panel_set_item_flags(&p, c, ItemDisabled, true);
  focus(p);
  // With c disabled, the choice starts over from the first item, and b is enabled again by now.
  EXPECT_EQ(p.focus_item, b);
}

// The header and the separator take no focus, and with keyboard navigation off the button takes
// none either, so the index has to stay -1 instead of falling back to item 0.
TEST_F(WindowTest, SetFocusWithNothingFocusableLeavesNone) {
  Panel& p = make_panel(0, 0, 200, 60);
  panel_add_item(&p, ItemHeader, 0, 0, 0, 200, 18, "source");
  panel_add_item(&p, ItemSeparator, 0, 0, 20, 200, 22, "");
  toolkit_set_keyboard_navigation(false);
  panel_add_item(&p, ItemButton, 1, 0, 30, 40, 48, "a");
  focus(p);
  EXPECT_EQ(p.focus_item, -1);
}

TEST_F(WindowTest, DestroyReleasesTheBackBufferAndTimer) {
  Panel& p = make_panel(0, 0, 100, 40);
  panel_add_item(&p, ItemButton, 1, 0, 0, 40, 18, "open");
  // Painting is what creates the back buffer, and the mouse move over the button below starts the
  // hover timer. Both have to exist before their release can be tested.
  paint_all(p);
  ASSERT_NE(p.back_buffer, nullptr);
  mouse(p, WM_MOUSEMOVE, 5, 5);
  ASSERT_TRUE(p.hover_timer_running);
  // Both handles are copied because destroying the window clears them in the record.
  HBITMAP buffer = p.back_buffer;
  HWND hwnd = p.hwnd;
  DestroyWindow(hwnd);
  EXPECT_EQ(p.back_buffer, nullptr);
  EXPECT_FALSE(p.hover_timer_running);
  // GetObjectType returns 0 for a handle that no longer names a GDI object, which tells a deleted
  // bitmap from one that was merely forgotten.
  EXPECT_EQ(GetObjectType(buffer), 0u) << "the bitmap is deleted";
  // A destroyed panel's stale handle must not be used for repaints or rescaling.
  EXPECT_EQ(p.hwnd, nullptr);
  // Nothing is checked after these two calls; the test passes if they cope with a record whose
  // hwnd is null.
  panel_invalidate_item(&p, 0);
  toolkit_set_scale(2);
}

// Needs no window or fixture, as the function looks at nothing but the item it is given. A null
// item stands for no item under the pointer.
TEST(PanelItemCursor, ResizeOverASliderTheHandOverOtherItemsTheArrowOverNone) {
  EXPECT_EQ(panel_item_cursor(nullptr), CursorShape::Arrow);
  const struct {
    ItemType type;
    CursorShape shape;
  } cases[] = {{ItemSlider, CursorShape::SizeWe},
               {ItemButton, CursorShape::Hand},
               {ItemCheckbox, CursorShape::Hand},
               {ItemHeader, CursorShape::Hand},
               {ItemSeparator, CursorShape::Hand}};
  for (const auto& c : cases) {
    PanelItem item = {};
    item.type = c.type;
    EXPECT_EQ(panel_item_cursor(&item), c.shape) << c.type;
  }
}

TEST_F(WindowTest, SetCursorPicksTheCursorOfTheItemUnderThePointer) {
  Panel& p = make_panel(0, 0, 200, 60);
  panel_add_item(&p, ItemSlider, 1, 0, 0, 100, 20, "s");
  toolkit_set_pixel_cursors(true);
  POINT sp = screen_point(p, 10, 10);
  // WM_SETCURSOR carries no coordinates, so the real pointer has to be moved; the message alone
  // could not say which item is meant.
  SetCursorPos(sp.x, sp.y);
  // lParam holds the hit-test code in its low word and the mouse message in its high word. The
  // answer 1 ends further processing, so the cursor just set is kept.
  EXPECT_EQ(SendMessageA(p.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(p.hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            1);
  HCURSOR over_slider = GetCursor();
  // The slider spans 0 to 100 by 0 to 20, so (150, 40) is inside the panel but over no item.
  sp = screen_point(p, 150, 40);
  SetCursorPos(sp.x, sp.y);
  SendMessageA(p.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(p.hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  HCURSOR over_nothing = GetCursor();
  // Comparing handles relies on mono_system_cursor giving the same handle for the same id on every
  // call.
  EXPECT_EQ(over_slider, mono_system_cursor(32644));
  EXPECT_EQ(over_nothing, mono_system_cursor(32512));
  EXPECT_NE(over_slider, over_nothing);
  toolkit_set_pixel_cursors(false);
  sp = screen_point(p, 10, 10);
  SetCursorPos(sp.x, sp.y);
  SendMessageA(p.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(p.hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // With pixel cursors off, even the slider shows the plain system arrow.
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
  SetCursorPos(1590, 1190);
}

TEST_F(WindowTest, LosingTheFocusRemovesTheFocusFrame) {
  Panel& p = make_panel(0, 0, 100, 40);
  panel_add_item(&p, ItemButton, 1, 2, 2, 40, 20, "open");
  focus(p);
  // The key is what turns the focus cue on. With a single item the focus wraps round to that same
  // item, so the frame is drawn around the button.
  key(p, VK_DOWN);
  paint_all(p);
  int w, h;
  std::vector<COLORREF> shown = ui_snapshot(p, &w, &h);
  // The button starts at (2, 2), so this index, row 2 and column 2, is the top left corner of its
  // frame.
  EXPECT_EQ(shown[2 * w + 2], pal(15));
  validate(p);
  SetFocus(top_);
  EXPECT_TRUE(has_update(p)) << "the focus item is repainted";
  UpdateWindow(p.hwnd);
  std::vector<COLORREF> gone = ui_snapshot(p, &w, &h);
  EXPECT_NE(gone[2 * w + 2], pal(15));
  EXPECT_TRUE(p.focus_cue) << "the cue stays; only the focus went";
}

TEST_F(WindowTest, ClickLeavesTheFocusOnAChildOfThePanel) {
  Panel& p = make_panel(0, 0, 200, 60);
  panel_add_item(&p, ItemButton, 1, 2, 2, 40, 20, "open");
  // The child covers 150 to 170 by 40 to 50, clear of both points clicked below.
  HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 150, 40, 20, 10, p.hwnd, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  SetFocus(child);
  ASSERT_EQ(GetFocus(), child);
  mouse(p, WM_LBUTTONDOWN, 5, 5);
  // panel_left_press leaves the focus alone when the window that has it is a child of the panel,
  // so a click on an item does not pull the focus out of that child.
  EXPECT_EQ(GetFocus(), child);
  mouse(p, WM_LBUTTONUP, 5, 5);
  SetFocus(top_);
  // No item lies at (100, 50). The focus is taken before the press handler gives up on a point
  // without an item.
  mouse(p, WM_LBUTTONDOWN, 100, 50);
  EXPECT_EQ(GetFocus(), p.hwnd) << "a click on empty space still takes the focus";
}

TEST_F(WindowTest, SetCursorOutsideTheClientAreaIsLeftToTheSystem) {
  Panel& p = make_panel(0, 0, 200, 60);
  panel_add_item(&p, ItemSlider, 1, 0, 0, 100, 20, "s");
  toolkit_set_pixel_cursors(true);
  POINT sp = screen_point(p, 10, 10);
  SetCursorPos(sp.x, sp.y);
  // Clears the current cursor, so that a slider cursor left over from before cannot be mistaken
  // for one set by the next message.
  SetCursor(nullptr);
  SendMessageA(p.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(p.hwnd), MAKELPARAM(HTBORDER, WM_MOUSEMOVE));
  EXPECT_NE(GetCursor(), mono_system_cursor(32644));
  SetCursor(nullptr);
  // wParam names the window the pointer is in. Here that is not the panel, so the panel must not
  // choose a cursor even though the hit code says client area.
  SendMessageA(p.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(top_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_NE(GetCursor(), mono_system_cursor(32644));
  toolkit_set_pixel_cursors(false);
  SetCursorPos(1590, 1190);
}

TEST_F(WindowTest, ShutdownReleasesTheSharedDrawingObjects) {
  HBRUSH brush = palette_brush(3);
  ASSERT_EQ(GetObjectType(brush), DWORD{OBJ_BRUSH});
  // The panel created afterwards shows that painting still works once the shared objects are gone.
  toolkit_shutdown();
  EXPECT_EQ(GetObjectType(brush), 0u) << "the palette brushes are deleted";
  Panel& p = make_panel(0, 0, 100, 40);
  panel_add_item(&p, ItemButton, 1, 2, 2, 60, 20, "open");
  paint_all(p);
  int w, h;
  std::vector<COLORREF> px = ui_snapshot(p, &w, &h);
  int ink = 0;
  // Counts the pixels in palette colour 6, which the text of the button is drawn in; none may
  // appear while no font is installed.
  for (COLORREF c : px) ink += c == pal(6);
  EXPECT_EQ(ink, 0) << "without the font no text is drawn";
  // Installing the font again brings the text back for the other tests.
  font_install(builtin_font());
  paint_all(p);
  px = ui_snapshot(p, &w, &h);
  // The count carries on from the first pass, which is expected to have left it at 0, so a
  // positive total is the text of this second paint.
  for (COLORREF c : px) ink += c == pal(6);
  EXPECT_GT(ink, 0);
}

}  // namespace
