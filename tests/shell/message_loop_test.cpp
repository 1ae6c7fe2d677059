// The loop's filter order and exit code, fed with scripted messages.
#include "shell/message_loop.h"
#include "shell/app.h"
#include "tests/shell/harness.h"
#include "toolkit/panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each of the first three ids is claimed by just one of the fixture's filters, and kUnclaimed by
// none.
constexpr UINT kClaimFirst = WM_APP + 1;
constexpr UINT kClaimSecond = WM_APP + 2;
constexpr UINT kClaimThird = WM_APP + 3;
constexpr UINT kUnclaimed = WM_APP + 4;

std::string g_trace;
std::vector<MSG> g_feed;
size_t g_fed;
int g_end_result;  // what the feed returns once the script is done

// Stands in for GetMessageA: hands out g_feed in order, then returns g_end_result.
BOOL WINAPI feed(MSG* message, HWND window, UINT first, UINT last) {
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last, 0u);
  // Compared byte by byte, since the loop takes its exit code from this record even if no message
  // ever arrives.
  if (g_fed == 0) {
    MSG zero = {};
    EXPECT_EQ(std::memcmp(message, &zero, sizeof zero), 0) << "record not zeroed before the first fetch";
  }
  if (g_fed < g_feed.size()) {
    *message = g_feed[g_fed++];
    return TRUE;
  }
  // Only a regular end writes the quit message with code 5. With -1 the record keeps what the last
  // fetch left in it, as EndsOnFailureWithTheLastCode needs.
  if (g_end_result == 0) {
    message->message = WM_QUIT;
    message->wParam = 5;
  }
  return g_end_result;
}

LRESULT CALLBACK loop_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_MOUSEWHEEL is below WM_APP, so a wheel message that gets here is handled but leaves no word
  // in the trace.
  if (message >= WM_APP || message == WM_KEYDOWN) {
    g_trace += "dispatched ";
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void wheel_notify(Panel*, int, int) {}

// The window and its panel are shared by the whole suite, while the descriptor, feed and trace are
// set up anew for each test.
class MessageLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = loop_window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "shellLoopTest";
    RegisterClassA(&window_class);
    window_ = CreateWindowExA(0, "shellLoopTest", "loop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 300, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    panel_create(&panel_, window_, 1, 0, 0, 100, 100, wheel_notify);
  }
  static void TearDownTestSuite() {
    DestroyWindow(window_);
    // A class can be unregistered only once no window of it is left.
    UnregisterClassA("shellLoopTest", GetModuleHandleA(nullptr));
    set_keys(false, false, false);
  }

  void SetUp() override {
    app_defaults(&app_, "loop", loop_window_proc, 100, 100);
    app_.main_window = window_;
    app_.get_message = feed;
    app_.scale_key = true;
    app_.filter_first = [](AppDescriptor*, MSG* m) {
      // Each filter writes its word before it decides, so the trace also names the one that
      // claimed the message and stopped it.
      g_trace += "first ";
      return m->message == kClaimFirst;
    };
    app_.filter_second = [](AppDescriptor*, MSG* m) {
      g_trace += "second ";
      return m->message == kClaimSecond;
    };
    app_.filter_third = [](AppDescriptor*, MSG* m) {
      g_trace += "third ";
      return m->message == kClaimThird;
    };
    app_.on_dispatched = [](AppDescriptor*, MSG*) { g_trace += "reported "; };
    g_trace.clear();
    g_feed.clear();
    g_fed = 0;
    g_end_result = 0;
    set_keys(false, false, false);
  }
  void TearDown() override {
    toolkit_set_scale(1);
    // Messages that a test caused but did not fetch, such as a WM_CHAR from a translated key,
    // would otherwise wait in the thread's queue for the next test.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }

  MSG message(UINT id, WPARAM wparam = 0, LPARAM lparam = 0, HWND to = nullptr) {
    MSG m = {};
    m.hwnd = to ? to : window_;
    m.message = id;
    m.wParam = wparam;
    m.lParam = lparam;
    return m;
  }

  static HWND window_;
  static Panel panel_;
  AppDescriptor app_;
};

HWND MessageLoop::window_;
Panel MessageLoop::panel_;

TEST_F(MessageLoop, EachStageSeesOnlyWhatTheEarlierOnesLeft) {
  // The middle of the 100 x 100 panel, turned into screen coordinates because that is what a wheel
  // message carries.
  POINT over_panel = {50, 50};
  ClientToScreen(panel_.hwnd, &over_panel);
  const LPARAM wheel_at = MAKELPARAM(over_panel.x, over_panel.y);
  struct Case {
    const char* what;
    MSG msg;
    bool control;
    const char* trace;
    int scale;
  };
  // The traces fix the places of the two stages that write none. The zoom key is taken after first
  // and before second, visible only by the scale of 2, and the wheel after second and before
  // third.
  const Case cases[] = {
      {"first filter claims", message(kClaimFirst), false, "first ", 1},
      {"zoom key claims", message(WM_KEYDOWN, 'D', 1), true, "first ", 2},
      {"second filter claims", message(kClaimSecond), false, "first second ", 1},
      {"wheel routing claims", message(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), wheel_at), false, "first second ", 1},
      {"third filter claims", message(kClaimThird), false, "first second third ", 1},
      {"nobody claims", message(kUnclaimed), false, "first second third dispatched reported ", 1},
      {"D without Ctrl goes on", message(WM_KEYDOWN, 'D', 1), false, "first second third dispatched reported ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Called by hand to give each row a clean start. The keys and the feed must be set after it,
    // because it releases the keys and empties the feed.
    SetUp();
    set_keys(c.control, false, false);
    g_feed = {c.msg};
    EXPECT_EQ(message_loop(&app_), 5);
    EXPECT_EQ(g_trace, c.trace);
    // Has to be read before TearDown, which sets the scale back to 1.
    EXPECT_EQ(toolkit_scale(), c.scale);
    TearDown();
  }
}

TEST_F(MessageLoop, WheelAwayFromThePanelsGoesOn) {
  // Outside the 100 x 100 panel but over the same window, so routing finds no panel to give the
  // wheel to.
  POINT off_panel = {200, 200};
  ClientToScreen(window_, &off_panel);
  g_feed = {message(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(off_panel.x, off_panel.y))};
  message_loop(&app_);
  // The word dispatched is missing only because loop_window_proc does not log wheel messages;
  // reported shows that the message went all the way.
  EXPECT_EQ(g_trace, "first second third reported ") << "a wheel away from the panels goes on";
}

TEST_F(MessageLoop, EndsOnFailureWithTheLastCode) {
  g_feed = {message(kUnclaimed, 9)};
  g_end_result = -1;
  // The code is the wParam of the last message fetched, here 9.
  EXPECT_EQ(message_loop(&app_), 9);

  SetUp();
  g_end_result = -1;
  // With no message fetched at all, the zeroed record yields 0.
  EXPECT_EQ(message_loop(&app_), 0);
  EXPECT_EQ(g_trace, "");
}

TEST_F(MessageLoop, QuitCodeIsReturned) {
  g_feed = {message(kUnclaimed), message(kClaimFirst)};
  EXPECT_EQ(message_loop(&app_), 5);
  // A claimed message must not end the loop: both are fetched before the quit.
  EXPECT_EQ(g_fed, 2u);
}

TEST_F(MessageLoop, KeysAreTranslated) {
  // The low word is the repeat count and 0x1E, shifted by 16, the scan code. With Shift released
  // by SetUp the key must come out as a small a.
  g_feed = {message(WM_KEYDOWN, 'A', 1 | (0x1E << 16))};
  message_loop(&app_);
  MSG m;
  // Translation posts the WM_CHAR to the real queue, which feed never reads, so it is still there
  // after the loop.
  EXPECT_TRUE(PeekMessageA(&m, window_, WM_CHAR, WM_CHAR, PM_REMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('a'));
}

TEST_F(MessageLoop, DialogKeysDeliverOnce) {
  app_.dialog_keys = true;
  g_feed = {message(kUnclaimed)};
  message_loop(&app_);
  // IsDialogMessage delivers a message itself when it handles it, so the loop must not dispatch
  // that one again. One dispatched in the trace rules out both a loss and a double delivery.
  EXPECT_EQ(g_trace, "first second third dispatched reported ");
}

TEST_F(MessageLoop, AbsentFiltersAreSkipped) {
  app_.filter_first = nullptr;
  app_.filter_second = nullptr;
  app_.filter_third = nullptr;
  app_.on_dispatched = nullptr;
  // Two messages show that the loop carries on after passing over the null hooks.
  g_feed = {message(kUnclaimed), message(kUnclaimed)};
  EXPECT_EQ(message_loop(&app_), 5);
  EXPECT_EQ(g_trace, "dispatched dispatched ");
}

}  // namespace
