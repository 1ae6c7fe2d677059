// The render progress window against a real owner window under Wine: hidden start,
// delayed show, bar, every way to cancel, and what closing gives back.
#include "app/progress_dialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "export/conversion.h"
#include "shell/window_scale.h"

namespace {

// Only a condition that never comes true costs this long; pump_until returns as soon as it holds.
constexpr DWORD kTimeoutMs = 5000;

// The buffer starts zeroed, so a window without text or a failed call gives an empty string.
// Longer texts are cut at 127 characters.
std::string window_text(HWND window) {
  char text[128] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string class_name(HWND window) {
  char name[128] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Screen coordinates become client coordinates of the parent, the terms in which a dialog's layout
// is written. The count of 2 makes MapWindowPoints treat the RECT as two POINTs, its top-left and
// bottom-right corners.
RECT rect_in_parent(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

SIZE client_size(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Pumps messages until done() or the time is up.
template <typename Done>
bool pump_until(Done done, DWORD timeout_ms = kTimeoutMs) {
  // Both tick counts are unsigned, so their difference stays right when GetTickCount wraps: a
  // start of 0xFFFFFFF0 and a present of 0x10 give 0x20, or 32 ms.
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    // The queue is emptied before done() is asked for the first time. That is why pump_until with
    // a condition that is true at once still delivers whatever is pending, and several tests use
    // it just for that.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) return false;
    // Sleeps until something arrives or the rest of the time has passed, instead of spinning. The
    // line above has already returned when elapsed reaches timeout_ms, so the subtraction cannot
    // go below zero.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout_ms - elapsed, QS_ALLINPUT);
  }
}

// Sent straight to the window procedure, so the tick has been handled in full when the call
// returns and a test need not wait for the real timer.
void send_tick() { SendMessageA(g_progress.dialog, WM_TIMER, kProgressTimerId, 0); }

// Makes the next tick the first one past the delay.
void pass_the_delay() { g_progress.start_tick = GetTickCount() - kProgressShowDelayMs; }

// One owner for the whole suite: without a window manager Wine takes seconds to
// destroy a visible top-level window.
class ProgressDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Tests that need a second top-level window create it from this class by name, so it has to
    // stay registered for the whole suite.
    window_class.lpszClassName = "kivProgressTestOwner";
    RegisterClassA(&window_class);
    owner_ = CreateWindowExA(0, window_class.lpszClassName, "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 130, 90, 420,
                             330, nullptr, nullptr, window_class.hInstance, nullptr);
    // The edit is a child of owner_ and can only be made after it. It is where the focus rests
    // before a dialog opens, and where it should come back to.
    edit_ = make_edit(10);
  }
  // Child windows go with their parent, so edit_ needs no call of its own.
  static void TearDownTestSuite() { DestroyWindow(owner_); }
  // The edits are 20 high, so one at y = 10 and one at y = 40 do not overlap.
  static HWND make_edit(int y) {
    return CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, y, 100, 20, owner_, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  }

  void SetUp() override {
    progress_init();
    ASSERT_NE(owner_, nullptr);
    ASSERT_NE(edit_, nullptr);
    other_ = make_edit(40);
    // A previous test may have left the shared owner disabled, as
    // AnOwnerDisabledBeforeStaysDisabled does. It has to be enabled before the focus calls below,
    // because a window cannot take the focus while its parent is disabled.
    EnableWindow(owner_, TRUE);
    SetForegroundWindow(owner_);
    SetActiveWindow(owner_);
    SetFocus(edit_);
    pump_until([] { return true; });
    // The focus tests compare against edit_ later on. Stopping here tells a desktop that refuses
    // the focus apart from a dialog that fails to give it back.
    ASSERT_EQ(GetFocus(), edit_) << "the test owner could not take the focus";
  }
  void TearDown() override {
    // A failed ASSERT can leave a test with its dialog still open and the owner disabled, so the
    // close is done here for all of them. Without a dialog it does nothing.
    progress_close();
    // A test may already have destroyed this edit itself.
    if (IsWindow(other_)) DestroyWindow(other_);
  }

  // Looked up at each call, because every open makes a new button and an earlier handle would be
  // stale.
  HWND cancel_button() const { return GetDlgItem(g_progress.dialog, IDCANCEL); }
  // Brings the dialog to the state most tests start from without waiting out the delay. The tick
  // sent here also updates bar and label, so afterwards the label reads "rendering 0%" and no
  // longer plain "rendering".
  void open_and_show() {
    progress_open(owner_);
    ASSERT_NE(g_progress.dialog, nullptr);
    pass_the_delay();
    send_tick();
    ASSERT_TRUE(IsWindowVisible(g_progress.dialog));
  }

  // The owner and its first edit live as long as the suite; other_ is made afresh for each test.
  static HWND owner_;
  static HWND edit_;
  HWND other_ = nullptr;
};
HWND ProgressDialog::owner_ = nullptr;
HWND ProgressDialog::edit_ = nullptr;

TEST_F(ProgressDialog, OpensHiddenCentredOnItsDisabledOwner) {
  // Leftovers as from an earlier, cancelled export. The zeros checked after the open then prove
  // that it resets both counters.
  g_conversion_counters.progress_permille.exchange(640);
  g_conversion_counters.cancel_requested.exchange(1);
  const DWORD before = GetTickCount();
  progress_open(owner_);
  HWND dialog = g_progress.dialog;
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_FALSE(IsWindowEnabled(owner_));
  EXPECT_TRUE(g_progress.owner_was_enabled);
  EXPECT_EQ(g_progress.owner, owner_);
  EXPECT_EQ(g_progress.restore_focus, edit_);
  EXPECT_EQ(g_progress.owner_thread, GetCurrentThreadId());
  // Tests in one unsigned comparison that start_tick lies between before and now. A value earlier
  // than before would wrap to a huge number and fail, while a wrap of the tick counter itself does
  // no harm.
  EXPECT_LE(g_progress.start_tick - before, GetTickCount() - before);
  EXPECT_EQ(g_conversion_counters.progress_permille.load(), 0);
  EXPECT_EQ(g_conversion_counters.cancel_requested.load(), 0);

  EXPECT_EQ(class_name(dialog), "tallowayRenderProgress");
  EXPECT_EQ(window_text(dialog), "rendering");
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner_);
  const DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
  EXPECT_EQ(style & kProgressStyle, kProgressStyle);
  // None of these bits may be set: the window starts invisible, is an owned top-level window and
  // not a child, and cannot be resized, maximized or minimized.
  EXPECT_EQ(style & (WS_VISIBLE | WS_CHILD | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX), 0u);
  EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  const SIZE client = client_size(dialog);
  EXPECT_EQ(client.cx, 280);
  EXPECT_EQ(client.cy, 92);

  // The 280 by 92 are the client area, but centring works on the outer size. AdjustWindowRectEx
  // adds the caption and borders for the same styles.
  RECT frame = {0, 0, 280, 92};
  AdjustWindowRectEx(&frame, kProgressStyle, FALSE, WS_EX_DLGMODALFRAME);
  RECT main_rect, dialog_rect;
  GetWindowRect(owner_, &main_rect);
  GetWindowRect(dialog, &dialog_rect);
  // With an owner 420 wide at x = 130 and an outer width of, say, 286, the left edge is 130 + (420
  // - 286) / 2 = 197.
  EXPECT_EQ(dialog_rect.left, main_rect.left + ((main_rect.right - main_rect.left) - (frame.right - frame.left)) / 2);
  EXPECT_EQ(dialog_rect.top, main_rect.top + ((main_rect.bottom - main_rect.top) - (frame.bottom - frame.top)) / 2);
}

// Centred on an owner near an edge, the window would stick out of the work area.
TEST_F(ProgressDialog, StaysOnTheWorkAreaNearItsEdges) {
  // The place and size to return to at the end, since the owner is shared with the other tests.
  RECT home;
  GetWindowRect(owner_, &home);
  const RECT area = monitor_work_area(home.left, home.top);
  struct Case {
    const char* name;
    int x, y;  // owner position relative to the work area's top-left or bottom-right
    bool from_right;
  } cases[] = {{"top left", 0, 0, false}, {"bottom right", -200, -120, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int x = c.from_right ? area.right + c.x : area.left + c.x;
    const int y = c.from_right ? area.bottom + c.y : area.top + c.y;
    // The owner shrinks to 200 by 120 and sits flush in the corner; the offsets -200 and -120 are
    // its own size. A client area 280 wide centred on it would begin at least 40 pixels outside,
    // as (200 - 280) / 2 = -40.
    SetWindowPos(owner_, nullptr, x, y, 200, 120, SWP_NOZORDER | SWP_NOACTIVATE);
    progress_open(owner_);
    ASSERT_NE(g_progress.dialog, nullptr);
    RECT r;
    GetWindowRect(g_progress.dialog, &r);
    EXPECT_GE(r.left, area.left);
    EXPECT_GE(r.top, area.top);
    EXPECT_LE(r.right, area.right);
    EXPECT_LE(r.bottom, area.bottom);
    // The dialog must be moved back inside the area, not made narrower to fit.
    EXPECT_EQ(client_size(g_progress.dialog).cx, 280);
    progress_close();
  }
  SetWindowPos(owner_, nullptr, home.left, home.top, home.right - home.left, home.bottom - home.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

TEST_F(ProgressDialog, ClassAsRegistered) {
  progress_open(owner_);
  WNDCLASSA info{};
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "tallowayRenderProgress", &info));
  EXPECT_EQ(info.style, 0u);
  EXPECT_EQ(info.cbClsExtra, 0);
  EXPECT_EQ(info.cbWndExtra, 0);
  // A class background may be a system colour index plus one instead of a real brush. The added
  // one keeps index 0 apart from a null brush.
  EXPECT_EQ(info.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  EXPECT_EQ(info.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(info.hIcon, nullptr);
  EXPECT_EQ(info.lpszMenuName, nullptr);
}

TEST_F(ProgressDialog, ChildrenWithTheirClassesTextsPlacesAndFonts) {
  progress_open(owner_);
  HWND dialog = g_progress.dialog;
  ASSERT_NE(dialog, nullptr);
  const HGDIOBJ gui_font = GetStockObject(DEFAULT_GUI_FONT);
  struct Child {
    HWND window;
    const char* window_class;
    const char* text;
    // In client coordinates of the dialog. Label and bar run from 8 to 272, which leaves a margin
    // of 8 on both sides of the 280.
    RECT place;
    int id;
    DWORD extra_style;
    bool gui_font;
  } children[] = {
      {g_progress.label, "Static", "rendering", {8, 8, 272, 28}, 0, 0, true},
      {g_progress.bar, "msctls_progress32", "", {8, 32, 272, 48}, 0, 0, false},
      {cancel_button(), "Button", "cancel", {200, 60, 272, 84}, IDCANCEL, WS_TABSTOP | BS_DEFPUSHBUTTON, true},
  };
  for (const Child& c : children) {
    SCOPED_TRACE(c.window_class);
    ASSERT_NE(c.window, nullptr);
    EXPECT_EQ(GetParent(c.window), dialog);
    // Window class names do not depend on case, and the system may report another spelling than
    // the one used to create the control, so the comparison ignores it.
    EXPECT_EQ(_stricmp(class_name(c.window).c_str(), c.window_class), 0) << class_name(c.window);
    EXPECT_EQ(window_text(c.window), c.text);
    const RECT r = rect_in_parent(c.window);
    EXPECT_EQ(r.left, c.place.left);
    EXPECT_EQ(r.top, c.place.top);
    EXPECT_EQ(r.right, c.place.right);
    EXPECT_EQ(r.bottom, c.place.bottom);
    EXPECT_EQ(GetDlgCtrlID(c.window), c.id);
    const DWORD style = static_cast<DWORD>(GetWindowLongA(c.window, GWL_STYLE));
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | c.extra_style), WS_CHILD | WS_VISIBLE | c.extra_style);
    // WS_EX_NOPARENTNOTIFY is masked out, so a child passes with or without it; any other extended
    // style fails.
    EXPECT_EQ(GetWindowLongA(c.window, GWL_EXSTYLE) & ~WS_EX_NOPARENTNOTIFY, 0);
    if (c.gui_font) {
      EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(c.window, WM_GETFONT, 0, 0)), gui_font);
    }
  }
  // PBM_GETRANGE returns the low limit for TRUE and the high one for FALSE. A range of 0 to 1000
  // lets the bar take the per-mille counter without scaling.
  EXPECT_EQ(SendMessageA(g_progress.bar, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageA(g_progress.bar, PBM_GETRANGE, FALSE, 0), 1000);
  EXPECT_EQ(SendMessageA(g_progress.bar, PBM_GETPOS, 0, 0), 0);
}

TEST_F(ProgressDialog, TicksBeforeTheDelayKeepItHidden) {
  progress_open(owner_);
  ASSERT_NE(g_progress.dialog, nullptr);
  // Restarting the delay just before the tick keeps the elapsed time near zero, however long the
  // open itself took.
  g_progress.start_tick = GetTickCount();
  send_tick();
  EXPECT_FALSE(IsWindowVisible(g_progress.dialog));
  EXPECT_FALSE(IsWindowEnabled(owner_));
  progress_close();
  // The owner is disabled from the open on, not from the moment the window shows, so closing a
  // dialog nobody ever saw must enable it too.
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(ProgressDialog, FirstTickPastTheDelayShowsItWithFocusOnCancel) {
  progress_open(owner_);
  ASSERT_NE(g_progress.dialog, nullptr);
  pass_the_delay();
  send_tick();
  EXPECT_TRUE(IsWindowVisible(g_progress.dialog));
  EXPECT_EQ(GetFocus(), cancel_button());
}

// The real timer, not a sent tick: the window appears by itself, never before 350 ms.
TEST_F(ProgressDialog, OwnTimerShowsItAfterTheDelay) {
  progress_open(owner_);
  HWND dialog = g_progress.dialog;
  ASSERT_NE(dialog, nullptr);
  DWORD shown_after = 0;
  ASSERT_TRUE(pump_until([&] {
    if (!IsWindowVisible(dialog)) return false;
    // Taken on the first pass that finds the window visible, and from the dialog's own start_tick.
    // It can come out a little late but never early, so only the lower limit is checked, and the
    // pump's timeout serves as the upper one.
    shown_after = GetTickCount() - g_progress.start_tick;
    return true;
  })) << "the window never appeared";
  EXPECT_GE(shown_after, kProgressShowDelayMs);
  EXPECT_EQ(GetFocus(), cancel_button());
}

TEST_F(ProgressDialog, BarTakesTheJobsPerMilleAtEachTick) {
  open_and_show();
  EXPECT_EQ(SendMessageA(g_progress.bar, PBM_GETPOS, 0, 0), 0) << "nothing reported yet";
  // A fraction of 0.25 is stored as 250 per mille. The report only changes the counter; the bar
  // reads it at the next tick.
  report_progress(0.25);
  EXPECT_EQ(SendMessageA(g_progress.bar, PBM_GETPOS, 0, 0), 0) << "the bar moves only on the timer";
  send_tick();
  EXPECT_EQ(SendMessageA(g_progress.bar, PBM_GETPOS, 0, 0), 250);
  // A tick without a new report leaves the bar where it is, so the position follows the counter
  // and does not add up.
  send_tick();
  EXPECT_EQ(SendMessageA(g_progress.bar, PBM_GETPOS, 0, 0), 250);
  // Written directly, past report_progress, to show that the tick reads the counter itself.
  g_conversion_counters.progress_permille.exchange(999);
  send_tick();
  EXPECT_EQ(SendMessageA(g_progress.bar, PBM_GETPOS, 0, 0), 999);
}

TEST_F(ProgressDialog, LabelShowsThePercentDoneAtEachTick) {
  progress_open(owner_);
  ASSERT_NE(g_progress.dialog, nullptr);
  EXPECT_EQ(window_text(g_progress.label), "rendering") << "before the first tick";
  struct Step {
    double done;
    const char* label;
  } steps[] = {{0.0, "rendering 0%"},    {0.009, "rendering 0%"},  {0.25, "rendering 25%"},
               {0.429, "rendering 42%"}, {0.999, "rendering 99%"}, {1.0, "rendering 100%"}};
  for (const Step& s : steps) {
    // Every step compares with the text left by the step before, which shows that the report alone
    // did not touch the label.
    const std::string before = window_text(g_progress.label);
    report_progress(s.done);
    EXPECT_EQ(window_text(g_progress.label), before) << "only the timer changes it";
    send_tick();
    EXPECT_EQ(window_text(g_progress.label), s.label) << s.done;
  }
  SendMessageA(cancel_button(), BM_CLICK, 0, 0);
  // New progress after the cancel is the case that could overwrite "cancelling..." with "rendering
  // 50%".
  report_progress(0.5);
  send_tick();
  EXPECT_EQ(window_text(g_progress.label), "cancelling...") << "a tick after the cancel keeps its text";
}

// The percent is cut, not rounded: 505 gives 50 and 999 gives 99, so 100% appears only when the
// work is complete. Values outside 0 to 1000 are held at the ends, as with -5 and 1400. No window
// is needed, so this runs without the fixture.
TEST(ProgressLabel, PerMilleToPercent) {
  struct Case {
    int32_t permille;
    const char* text;
  } cases[] = {{0, "rendering 0%"},    {9, "rendering 0%"},      {10, "rendering 1%"}, {505, "rendering 50%"},
               {999, "rendering 99%"}, {1000, "rendering 100%"}, {-5, "rendering 0%"}, {1400, "rendering 100%"}};
  for (const Case& c : cases) {
    char text[32];
    format_progress_label(c.permille, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.permille;
  }
}

MSG key_message(HWND window, UINT message, WPARAM key) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = key;
  // The bits Windows itself sets: a repeat count of 1 for both, and for a key-up also bit 30 (the
  // key was down) and bit 31 (it is being released).
  msg.lParam = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1;
  msg.time = GetTickCount();
  return msg;
}

struct CancelCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. They get
  // the handles as arguments, since each case opens a new dialog.
  void (*act)(HWND dialog, HWND cancel);
};

// A full key press is down and up. The up matters for space, because a standard button clicks when
// the space bar is released. The result is the filter's answer to the key-down alone.
bool filter_key(HWND focus, WPARAM key) {
  MSG down = key_message(focus, WM_KEYDOWN, key);
  MSG up = key_message(focus, WM_KEYUP, key);
  const bool taken = progress_keys_filter(nullptr, &down);
  progress_keys_filter(nullptr, &up);
  return taken;
}

// The three keys go to whichever window has the focus; the test first asserts that this is the
// cancel button.
const CancelCase kCancelCases[] = {
    {"escape", [](HWND, HWND) { EXPECT_TRUE(filter_key(GetFocus(), VK_ESCAPE)); }},
    {"enter", [](HWND, HWND) { EXPECT_TRUE(filter_key(GetFocus(), VK_RETURN)); }},
    {"space", [](HWND, HWND) { EXPECT_TRUE(filter_key(GetFocus(), VK_SPACE)); }},
    {"button", [](HWND, HWND cancel) { SendMessageA(cancel, BM_CLICK, 0, 0); }},
    {"close_box", [](HWND dialog, HWND) { EXPECT_EQ(SendMessageA(dialog, WM_CLOSE, 0, 0), 0); }},
};

TEST_F(ProgressDialog, EveryCancelSetsTheRequestAndKeepsTheWindow) {
  for (const CancelCase& c : kCancelCases) {
    SCOPED_TRACE(c.name);
    open_and_show();
    HWND dialog = g_progress.dialog;
    ASSERT_EQ(GetFocus(), cancel_button());
    c.act(dialog, cancel_button());
    // Delivers what the cancel may have posted instead of handling at once, before the results are
    // read.
    pump_until([] { return true; });
    EXPECT_EQ(g_conversion_counters.cancel_requested.load(), 1);
    // This is how a running job learns of the cancel: its next report returns false.
    EXPECT_FALSE(report_progress(0.5)) << "the job sees the request";
    EXPECT_EQ(window_text(g_progress.label), "cancelling...");
    // Cancelling is only a request. The same window stays up with its new label until
    // progress_close is called.
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(g_progress.dialog, dialog);
    progress_close();
    EXPECT_FALSE(IsWindow(dialog));
  }
}

TEST_F(ProgressDialog, OtherCommandsAndForeignKeysDoNotCancel) {
  open_and_show();
  SendMessageA(g_progress.dialog, WM_COMMAND, IDOK, 0);
  // A click notification from control 3. IDOK is 1 and IDCANCEL is 2, so neither command here
  // carries the cancel id.
  SendMessageA(g_progress.dialog, WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), 0);
  MSG foreign = key_message(edit_, WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(progress_keys_filter(nullptr, &foreign)) << "a key for the owner's window is not the dialog's";
  EXPECT_EQ(g_conversion_counters.cancel_requested.load(), 0);
  EXPECT_EQ(window_text(g_progress.label), "rendering 0%");
}

TEST_F(ProgressDialog, FilterPassesEverythingWithoutTheWindow) {
  // Covers both states without a dialog: before any open in this test, and after one has been
  // opened and closed.
  MSG msg = key_message(edit_, WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(progress_keys_filter(nullptr, &msg));
  open_and_show();
  progress_close();
  msg = key_message(edit_, WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(progress_keys_filter(nullptr, &msg));
  EXPECT_EQ(g_conversion_counters.cancel_requested.load(), 0);
}

TEST_F(ProgressDialog, CloseDestroysItAndGivesBackOwnerAndFocus) {
  open_and_show();
  HWND dialog = g_progress.dialog;
  // Makes sure the focus really moved to the dialog. Otherwise the last focus check would hold
  // even if the close restored nothing.
  ASSERT_NE(GetFocus(), edit_);
  progress_close();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(g_progress.dialog, nullptr);
  EXPECT_EQ(g_progress.label, nullptr);
  EXPECT_EQ(g_progress.bar, nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  // Windows does not hand the activation to a disabled window, so the owner has to be enabled
  // before the dialog is destroyed for this to hold.
  EXPECT_EQ(GetActiveWindow(), owner_);
  EXPECT_EQ(GetFocus(), edit_);
  EXPECT_EQ(g_progress.owner, owner_) << "kept between exports";
}

TEST_F(ProgressDialog, FocusGoesToTheOwnerWhenTheRememberedWindowCannotTakeIt) {
  struct Case {
    const char* name;
    void (*spoil)(HWND remembered);
  } cases[] = {
      {"destroyed", [](HWND remembered) { DestroyWindow(remembered); }},
      {"disabled", [](HWND remembered) { EnableWindow(remembered, FALSE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case destroys the edit, so the next one needs a new one.
    if (!IsWindow(other_)) other_ = make_edit(40);
    SetFocus(other_);
    ASSERT_EQ(GetFocus(), other_);
    open_and_show();
    ASSERT_EQ(g_progress.restore_focus, other_);
    // Spoiled while the dialog is open, after the handle has been remembered; the close has to
    // find out that it is no longer usable.
    c.spoil(other_);
    progress_close();
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetFocus(), owner_);
    if (IsWindow(other_)) EnableWindow(other_, TRUE);
  }
}

// The remembered focus must lie in the owner: a window elsewhere does not get it.
TEST_F(ProgressDialog, FocusOutsideTheOwnerIsNotRestored) {
  HWND stranger = CreateWindowExA(0, "kivProgressTestOwner", "stranger", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 500,
                                  200, 150, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(stranger, nullptr);
  SetForegroundWindow(stranger);
  SetFocus(stranger);
  ASSERT_EQ(GetFocus(), stranger);
  open_and_show();
  // The open remembers any focused window, even one outside the owner. Whether it may have the
  // focus back is decided at the close.
  EXPECT_EQ(g_progress.restore_focus, stranger);
  progress_close();
  EXPECT_EQ(GetFocus(), owner_);
  DestroyWindow(stranger);
}

TEST_F(ProgressDialog, CloseWithoutWindowDoesNothing) {
  // Disabled by hand, so that a close which enables the owner without having a dialog would be
  // noticed.
  EnableWindow(owner_, FALSE);
  progress_close();
  EXPECT_FALSE(IsWindowEnabled(owner_));
  EnableWindow(owner_, TRUE);
  SetFocus(edit_);
  progress_close();
  EXPECT_EQ(GetFocus(), edit_);
}

TEST_F(ProgressDialog, AnOwnerDisabledBeforeStaysDisabled) {
  EnableWindow(owner_, FALSE);
  progress_open(owner_);
  ASSERT_NE(g_progress.dialog, nullptr);
  // This flag, recorded at the open, is what stops the close from enabling a window that something
  // else had disabled.
  EXPECT_FALSE(g_progress.owner_was_enabled);
  progress_close();
  EXPECT_FALSE(IsWindowEnabled(owner_));
}

TEST_F(ProgressDialog, NoWindowWhenItCannotBeCreated) {
  HWND gone = CreateWindowExA(0, "kivProgressTestOwner", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  // A destroyed handle as owner makes the window creation fail, which is the failure wanted here.
  DestroyWindow(gone);
  progress_open(gone);
  EXPECT_EQ(g_progress.dialog, nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  // A close after the failed open must be as harmless as one without any open.
  progress_close();
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(ProgressDialog, OpeningAgainWorksTheSame) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SetFocus(edit_);
    open_and_show();
    const SIZE client = client_size(g_progress.dialog);
    EXPECT_EQ(client.cx, 280);
    EXPECT_EQ(client.cy, 92);
    // Each round starts again from zero, with nothing carried over from the dialog before.
    EXPECT_EQ(window_text(g_progress.label), "rendering 0%");
    EXPECT_EQ(GetFocus(), cancel_button());
    EXPECT_FALSE(IsWindowEnabled(owner_));
    progress_close();
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetFocus(), edit_);
  }
}

TEST_F(ProgressDialog, DpiChangeKeepsTheClientArea) {
  open_and_show();
  HWND dialog = g_progress.dialog;
  // Pushes the window off its proper size first, so that a handler doing nothing would fail the
  // check on 280 by 92.
  SetWindowPos(dialog, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_NE(client_size(dialog).cx, 280);
  RECT suggested = {10, 10, 900, 700};
  // The new DPI travels in both words of wParam (144 is 150% of 96) and the suggested window
  // rectangle in lParam. The dialog must keep its fixed client size and ignore that rectangle.
  EXPECT_EQ(SendMessageA(dialog, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
  const SIZE client = client_size(dialog);
  EXPECT_EQ(client.cx, 280);
  EXPECT_EQ(client.cy, 92);
  RECT r;
  GetWindowRect(dialog, &r);
  EXPECT_NE(r.left, 10) << "the suggested rectangle is not used";
}

}  // namespace
