// The zoom key, the zoom itself, placement on the work area and DPI changes, on a
// real main window made by app_run.
#include "shell/app.h"
#include "shell/message_loop.h"
#include "shell/window_scale.h"
#include "tests/shell/harness.h"
#include "toolkit/panel.h"

#include <gtest/gtest.h>

namespace {

// Drives zooming and placement from inside the running message loop. A test hands run a list of
// steps; typically one step posts a key or changes the scale and a later one checks the result,
// because a posted message takes effect only once the loop has fetched it. Direct calls such as
// app_set_scale can be checked within the same step. The checks compare the toolkit's scale, the
// real client area and the client size remembered as a window property, while g_window_log counts
// the D keys that were not claimed and so reached a window.
constexpr LPARAM kFirstPress = 1 | (0x20 << 16);
// Bit 30 of a key message's lParam says that the key was already down, which is how a repeat
// differs from a first press.
constexpr LPARAM kRepeat = kFirstPress | (1 << 30);

void post_d(HWND to, LPARAM lparam = kFirstPress) { PostMessageA(to, WM_KEYDOWN, 'D', lparam); }

// The real client area and the remembered size have to agree. The property packs the height into
// the upper 16 bits and the width into the lower: 182 by 298 is 0x012A00B6.
void expect_client(HWND window, int width, int height) {
  SIZE size = client_size(window);
  EXPECT_EQ(size.cx, width);
  EXPECT_EQ(size.cy, height);
  EXPECT_EQ(client_property(window), (static_cast<uint32_t>(height) << 16) | static_cast<uint32_t>(width));
}

// The application's own size is 182 by 298, so scale 2 must give a client area of 364 by 596,
// whatever the frame adds outside it.
void expect_scale(HWND window, int scale) {
  EXPECT_EQ(toolkit_scale(), scale);
  expect_client(window, 182 * scale, 298 * scale);
}

// Other top-level windows: their D keys are counted too, and closing them does not
// end the loop.
LRESULT CALLBACK other_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN && wparam == 'D') ++g_window_log.d_key_downs;
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND other_window(const char* title, DWORD ex_style, DWORD style, int x, int y, int width, int height) {
  // A class name can be registered only once per module, so the result is kept across calls. After
  // a failure the flag stays false and the next call tries again.
  static bool registered;
  if (!registered) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = other_window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "zoomOther";
    registered = RegisterClassA(&window_class) != 0;
  }
  return CreateWindowExA(ex_style, "zoomOther", title, style, x, y, width, height, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

class Zoom : public ::testing::Test {
 protected:
  void SetUp() override { test_descriptor(&app_, "zoom"); }
  int run(std::vector<Step> steps) { return run_steps(&app_, std::move(steps)); }
  AppDescriptor app_;
};

TEST_F(Zoom, CtrlDTogglesAndComesBackExactly) {
  std::vector<Step> steps = {[](AppDescriptor* a) {
    expect_scale(a->main_window, 1);
    // The arguments are Ctrl, Alt and Shift in that order. The state set here stays in force for
    // the later steps, which only post the D.
    set_keys(true, false, false);
    post_d(a->main_window);
  }};
  const int expected[] = {2, 1, 2, 1};
  for (int i = 0; i < 4; ++i) {
    const bool more = i < 3;
    // The scale and the flag are captured by value because the loop has ended by the time the
    // steps run. Each step checks the result of the previous press before it posts the next one,
    // and the last step posts nothing, so four presses end at scale 1.
    steps.push_back([scale = expected[i], more](AppDescriptor* a) {
      expect_scale(a->main_window, scale);
      if (more) post_d(a->main_window);
    });
  }
  steps.push_back([](AppDescriptor*) { EXPECT_EQ(g_window_log.d_key_downs, 0) << "a claimed key reached the window"; });
  run(std::move(steps));
}

TEST_F(Zoom, WhichKeysAreTheZoomKey) {
  struct Case {
    const char* what;
    bool control, alt, shift;
    bool zooms;
  };
  // Shift makes no difference, but Alt rules the zoom out even with Ctrl down. Many keyboard
  // layouts deliver AltGr as Ctrl+Alt, so claiming that combination would take AltGr+D away from
  // typing.
  static const Case cases[] = {
      {"Ctrl+D", true, false, false, true},     {"Ctrl+Shift+D", true, false, true, true},
      {"Ctrl+Alt+D", true, true, false, false}, {"Alt+D", false, true, false, false},
      {"D", false, false, false, false},        {"Shift+D", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static const Case* current;
    // Being static, the pointer can be read in the steps without a capture. It stays valid for
    // them because run returns only after the loop has ended, before the next case is chosen.
    current = &c;
    // Each case is a full run of the application within a single test, so the descriptor is
    // prepared again by hand. The expectations below count from scale 1 and no D keys seen.
    SetUp();
    run({
        [](AppDescriptor* a) {
          set_keys(current->control, current->alt, current->shift);
          post_d(a->main_window);
        },
        [](AppDescriptor* a) {
          expect_scale(a->main_window, current->zooms ? 2 : 1);
          EXPECT_EQ(g_window_log.d_key_downs, current->zooms ? 0 : 1) << "dispatched normally when not the zoom key";
        },
    });
  }
}

TEST_F(Zoom, RepeatsAreSwallowed) {
  run({
      [](AppDescriptor* a) {
        set_keys(true, false, false);
        post_d(a->main_window, kRepeat);  // a repeat with no first press seen: nothing
      },
      [](AppDescriptor* a) {
        expect_scale(a->main_window, 1);
        post_d(a->main_window);
        // Five repeats make six key messages with the first press. If repeats toggled as well, six
        // switches would end at scale 1, and the next step would notice.
        for (int i = 0; i < 5; ++i) post_d(a->main_window, kRepeat);
      },
      [](AppDescriptor* a) {
        expect_scale(a->main_window, 2);
        EXPECT_EQ(g_window_log.d_key_downs, 0);
      },
  });
}

TEST_F(Zoom, OnlyForTheEnabledMainWindowAndItsDescendants) {
  // Both are static because they are set in the first step and used in later ones.
  static Panel panel;
  static HWND other;
  run({
      [](AppDescriptor* a) {
        // Position and size are given for scale 1. At scale 2 the panel must lie at 20, 20 and
        // measure 100 by 80.
        panel_create(&panel, a->main_window, 1, 10, 10, 50, 40, nullptr);
        other = other_window("other", 0, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
        set_keys(true, false, false);
        post_d(other);
      },
      [](AppDescriptor* a) {
        expect_scale(a->main_window, 1);
        EXPECT_EQ(g_window_log.d_key_downs, 1) << "another top-level window's key goes on";
        DestroyWindow(other);
        // A modal dialog disables its owner in the same way. Disabling a window does not stop
        // posted messages, so the key still arrives there and raises the count to 2.
        EnableWindow(a->main_window, FALSE);
        post_d(a->main_window);
      },
      [](AppDescriptor* a) {
        expect_scale(a->main_window, 1);
        EXPECT_EQ(g_window_log.d_key_downs, 2) << "a disabled main window does not zoom";
        EnableWindow(a->main_window, TRUE);
        post_d(panel.hwnd);
      },
      [](AppDescriptor* a) {
        expect_scale(a->main_window, 2);
        RECT r = window_rect(panel.hwnd);
        POINT origin = {0, 0};
        // Window rectangles are in screen coordinates. Subtracting the client origin takes the
        // frame and the window's position out of the comparison.
        ClientToScreen(a->main_window, &origin);
        EXPECT_EQ(r.left - origin.x, 20);
        EXPECT_EQ(r.top - origin.y, 20);
        EXPECT_EQ(r.right - r.left, 100);
        EXPECT_EQ(r.bottom - r.top, 80);
        // The second press also goes to the child, so the way back is checked from a descendant
        // too, and the panel must return to exactly 50 by 40.
        post_d(panel.hwnd);
      },
      [](AppDescriptor* a) {
        expect_scale(a->main_window, 1);
        RECT r = window_rect(panel.hwnd);
        EXPECT_EQ(r.right - r.left, 50);
        EXPECT_EQ(r.bottom - r.top, 40);
      },
  });
}

TEST_F(Zoom, FilterChecks) {
  run({[](AppDescriptor* a) {
    set_keys(true, false, false);
    // The filter is called directly with a message built by hand, so no loop is involved and each
    // result can be checked at once. One field is changed at a time and put back before the next
    // check.
    MSG m = {};
    m.hwnd = a->main_window;
    m.message = WM_KEYDOWN;
    m.wParam = 'D';
    m.lParam = kFirstPress;
    a->scale_key = false;
    EXPECT_FALSE(scale_key_filter(a, &m)) << "zoom key turned off";
    a->scale_key = true;
    m.message = WM_KEYUP;
    EXPECT_FALSE(scale_key_filter(a, &m));
    m.message = WM_SYSKEYDOWN;
    EXPECT_FALSE(scale_key_filter(a, &m));
    m.message = WM_KEYDOWN;
    m.wParam = 'E';
    EXPECT_FALSE(scale_key_filter(a, &m));
    m.wParam = 'D';
    // The message still names the real window; only the descriptor has lost it. The handle is
    // restored because the checks that follow need it.
    HWND main = a->main_window;
    a->main_window = nullptr;
    EXPECT_FALSE(scale_key_filter(a, &m)) << "no main window";
    a->main_window = main;
    m.lParam = kRepeat;
    EXPECT_TRUE(scale_key_filter(a, &m)) << "a repeat is claimed";
    EXPECT_EQ(toolkit_scale(), 1);
    m.lParam = kFirstPress;
    // The same first press is passed in twice. Each call is claimed and toggles, from 1 to 2 and
    // back to 1, before it returns.
    EXPECT_TRUE(scale_key_filter(a, &m));
    EXPECT_EQ(toolkit_scale(), 2);
    EXPECT_TRUE(scale_key_filter(a, &m));
    EXPECT_EQ(toolkit_scale(), 1);
  }});
}

// Key presses through the platform's input queue, so the key state and the repeat
// bit come from the platform rather than from the test.
void send_key(WORD key, bool down) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  // The input carries a scan code as well as the virtual key, as a real keyboard's would.
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, 0));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

TEST_F(Zoom, HeldCtrlDFromTheKeyboardSwitchesOnce) {
  run({
      [](AppDescriptor* a) {
        SetForegroundWindow(a->main_window);
        SetFocus(a->main_window);
      },
      [](AppDescriptor* a) {
        // SendInput delivers to whichever window has the focus, so without the foreground the keys
        // would go to another program. The assertion leaves only this step; the steps after it
        // still run.
        ASSERT_EQ(GetForegroundWindow(), a->main_window);
        send_key(VK_CONTROL, true);
        // The first press and three repeats: counting the repeats would toggle back.
        for (int i = 0; i < 4; ++i) send_key('D', true);
        // Each key pressed is also released. A key left down would stay in the system's key state
        // and change the meaning of later presses, and the next D would arrive as a repeat.
        send_key('D', false);
        send_key(VK_CONTROL, false);
      },
      [](AppDescriptor* a) {
        expect_scale(a->main_window, 2);
        EXPECT_EQ(g_window_log.d_key_downs, 0);
        send_key(VK_CONTROL, true);
        send_key(VK_MENU, true);
        send_key('D', true);
        send_key('D', false);
        send_key(VK_MENU, false);
        send_key(VK_CONTROL, false);
      },
      [](AppDescriptor* a) {
        // Still 2, so Ctrl+Alt+D did nothing. The plain Ctrl+D sent next has to bring the scale
        // back to 1.
        expect_scale(a->main_window, 2);
        send_key(VK_CONTROL, true);
        send_key('D', true);
        send_key('D', false);
        send_key(VK_CONTROL, false);
      },
      [](AppDescriptor* a) { expect_scale(a->main_window, 1); },
  });
}

TEST_F(Zoom, SameScaleOrNoWindowChangesNothing) {
  static int changes;
  changes = 0;
  app_.on_scale_changed = [](AppDescriptor* a, HWND window) {
    EXPECT_EQ(window, a->main_window);
    ++changes;
  };
  run({[](AppDescriptor* a) {
    app_set_scale(a, 1);
    // Setting the present scale does not call the hook. The count of exactly 1 further down also
    // shows that the call without a main window did not reach it.
    EXPECT_EQ(changes, 0);
    HWND main = a->main_window;
    a->main_window = nullptr;
    app_set_scale(a, 2);
    EXPECT_EQ(toolkit_scale(), 1);
    a->main_window = main;
    app_set_scale(a, 2);
    EXPECT_EQ(changes, 1);
    expect_scale(main, 2);
    app_set_scale(a, 1);
    EXPECT_EQ(changes, 2);
    expect_scale(main, 1);
  }});
}

TEST_F(Zoom, FitsAreaComparesTheWholeWindow) {
  run({[](AppDescriptor* a) {
    RECT outer = window_rect(a->main_window);
    // What is left after taking the known client size from the outer size is the frame, so the
    // expected values hold for any theme and border width.
    const int frame_x = (outer.right - outer.left) - 182;
    const int frame_y = (outer.bottom - outer.top) - 298;
    ClientSize size = window_size_for_client(a->main_window, 364, 596);
    EXPECT_EQ(size.width, 364 + frame_x);
    EXPECT_EQ(size.height, 596 + frame_y);
    struct Case {
      RECT area;
      bool fits;
    };
    // An exact fit counts as fitting and one pixel less in either direction does not. Only the
    // area's size matters, not where it begins, as the one starting at -100 shows. An area 600
    // high has just 4 pixels left for the frame above and below a client area of 596.
    const Case cases[] = {
        {{0, 0, 364 + frame_x, 596 + frame_y}, true}, {{-100, 50, -100 + 364 + frame_x, 50 + 596 + frame_y}, true},
        {{0, 0, 363 + frame_x, 2000}, false},         {{0, 0, 2000, 595 + frame_y}, false},
        {{0, 0, 1024, 600}, 596 + frame_y <= 600},    {{0, 0, 1600, 1200}, true},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(window_fits_area(a->main_window, 364, 596, c.area), c.fits)
          << c.area.left << "," << c.area.top << "," << c.area.right << "," << c.area.bottom;
    }
  }});
}

TEST_F(Zoom, KeptOnTheArea) {
  run({[](AppDescriptor* a) {
    HWND w = a->main_window;
    RECT outer = window_rect(w);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    struct Case {
      const char* what;
      POINT at;
      RECT area;
      POINT expected;
    };
    // A window is moved only as far as needed: one that sticks out 40 pixels to the right goes 40
    // to the left. If it is larger than the area, the left and top edges win. Lining up the right
    // edges in the last case would put the left edge at 190, outside an area that begins at 200.
    const Case cases[] = {
        {"inside stays", {300, 200}, {200, 150, 1200, 1000}, {300, 200}},
        {"past the right", {1200 - width + 40, 200}, {200, 150, 1200, 1000}, {1200 - width, 200}},
        {"past the bottom", {300, 1000 - height + 1}, {200, 150, 1200, 1000}, {300, 1000 - height}},
        {"past both", {1190, 990}, {200, 150, 1200, 1000}, {1200 - width, 1000 - height}},
        {"touching the edges stays",
         {1200 - width, 1000 - height},
         {200, 150, 1200, 1000},
         {1200 - width, 1000 - height}},
        {"left of the area", {100, 300}, {200, 150, 1200, 1000}, {200, 300}},
        {"above the area", {300, 20}, {200, 150, 1200, 1000}, {300, 150}},
        {"larger than the area", {500, 500}, {200, 150, 200 + width - 10, 150 + height - 10}, {200, 150}},
    };
    for (const Case& c : cases) {
      SetWindowPos(w, nullptr, c.at.x, c.at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      window_keep_on_area(w, c.area);
      RECT r = window_rect(w);
      EXPECT_EQ(r.left, c.expected.x) << c.what;
      EXPECT_EQ(r.top, c.expected.y) << c.what;
      EXPECT_EQ(r.right - r.left, width) << c.what << ": the size is kept";
    }
  }});
}

TEST_F(Zoom, WindowPushedPastTheWorkAreaIsMovedBack) {
  static RECT area;
  run({
      [](AppDescriptor* a) {
        RECT outer = window_rect(a->main_window);
        // The work area is looked up from the window's centre, so it belongs to the monitor that
        // shows the window.
        POINT centre = {(outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2};
        area = monitor_work_area(centre.x, centre.y);
        // Near the bottom right corner: the doubled window would stick out.
        SetWindowPos(a->main_window, nullptr, area.right - (outer.right - outer.left) - 20,
                     area.bottom - (outer.bottom - outer.top) - 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // Doubling adds 182 pixels to the width and 298 to the height, but only 20 and 30 are
        // free. The window must therefore move left and up until its edges touch those of the work
        // area.
        app_set_scale(a, 2);
      },
      [](AppDescriptor* a) {
        expect_scale(a->main_window, 2);
        RECT r = window_rect(a->main_window);
        EXPECT_EQ(r.right, area.right);
        EXPECT_EQ(r.bottom, area.bottom);
        // Back at 1 the window stays where it was moved to.
        RECT before = r;
        app_set_scale(a, 1);
        r = window_rect(a->main_window);
        EXPECT_EQ(r.left, before.left);
        EXPECT_EQ(r.top, before.top);
      },
      [](AppDescriptor* a) {
        RECT outer = window_rect(a->main_window);
        SetWindowPos(a->main_window, nullptr, area.left + 40, area.top + 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // Here there is space to grow, so the upper left corner must stay where it is while the
        // window gets wider.
        app_set_scale(a, 2);
        RECT r = window_rect(a->main_window);
        EXPECT_EQ(r.left, area.left + 40) << "a window with room stays put";
        EXPECT_EQ(r.top, area.top + 50);
        EXPECT_GT(r.right - r.left, outer.right - outer.left);
      },
  });
}

TEST_F(Zoom, MinimisedWindowRecordsTheSizeOnly) {
  static RECT iconic_rect;
  run({
      [](AppDescriptor* a) { ShowWindow(a->main_window, SW_MINIMIZE); },
      [](AppDescriptor* a) {
        ASSERT_TRUE(IsIconic(a->main_window));
        iconic_rect = window_rect(a->main_window);
        app_set_scale(a, 2);
        EXPECT_EQ(toolkit_scale(), 2);
        // The toolkit's scale and the remembered client size change at once, 364 by 596, although
        // the window on the screen keeps its minimised rectangle.
        EXPECT_EQ(client_property(a->main_window), (596u << 16) | 364u);
        RECT r = window_rect(a->main_window);
        EXPECT_TRUE(EqualRect(&r, &iconic_rect)) << "the minimised window was resized";
        ShowWindow(a->main_window, SW_RESTORE);
      },
      [](AppDescriptor* a) {
        ASSERT_FALSE(IsIconic(a->main_window));
        // With the window restored, a change of scale has to resize it for real again.
        app_set_scale(a, 1);
        expect_scale(a->main_window, 1);
      },
  });
}

TEST_F(Zoom, DpiChangeKeepsTheClientSize) {
  static RECT before;
  run({
      [](AppDescriptor* a) {
        before = window_rect(a->main_window);
        // The rectangle that Windows suggests is far smaller than the window, so following it
        // would show at once. It must be ignored in favour of the remembered client size.
        RECT suggested = {0, 0, 50, 60};
        EXPECT_EQ(
            SendMessageA(a->main_window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
        expect_scale(a->main_window, 1);
        RECT r = window_rect(a->main_window);
        EXPECT_TRUE(EqualRect(&r, &before)) << "the suggested rectangle was used";
        EXPECT_EQ(g_window_log.dpi_changes, 0) << "the application saw the DPI change";
      },
      [](AppDescriptor* a) {
        // A frame that changes as it would on a monitor with another DPI.
        LONG style = GetWindowLongA(a->main_window, GWL_STYLE);
        // Changing the style bits alone does not make Windows recompute the frame. The DPI change
        // has to work out a new outer size for the thicker border, keeping the corner and the
        // client area as they were.
        SetWindowLongA(a->main_window, GWL_STYLE, style | WS_THICKFRAME);
        RECT suggested = {0, 0, 50, 60};
        SendMessageA(a->main_window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        expect_scale(a->main_window, 1);
        RECT r = window_rect(a->main_window);
        EXPECT_EQ(r.left, before.left);
        EXPECT_EQ(r.top, before.top);
        EXPECT_GT(r.right - r.left, before.right - before.left) << "the frame was not recomputed";
      },
      [](AppDescriptor* a) {
        app_set_scale(a, 2);
        // There is no suggested rectangle this time, so the handler must not read through lParam.
        // The client area must stay at the doubled size, not fall back to that of scale 1.
        SendMessageA(a->main_window, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
        expect_scale(a->main_window, 2);
      },
  });
}

TEST_F(Zoom, DpiChangeOnAWindowWithoutARememberedSize) {
  run({[](AppDescriptor*) {
    HWND plain = other_window("plain", 0, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
    ASSERT_NE(plain, nullptr);
    RemovePropA(plain, "twClient");
    SIZE size = client_size(plain);
    // Another message is not handled and must not record a size either. With WM_DPICHANGED and
    // nothing remembered, the present client area is taken, kept and recorded.
    EXPECT_FALSE(shell_handle_dpi_change(plain, WM_SIZE));
    EXPECT_EQ(client_property(plain), 0u);
    EXPECT_TRUE(shell_handle_dpi_change(plain, WM_DPICHANGED));
    SIZE after = client_size(plain);
    EXPECT_EQ(after.cx, size.cx);
    EXPECT_EQ(after.cy, size.cy);
    EXPECT_EQ(client_property(plain), (static_cast<uint32_t>(size.cy) << 16) | static_cast<uint32_t>(size.cx));
    DestroyWindow(plain);
  }});
}

TEST_F(Zoom, SizeForClientFromTheStylesWhenTheWindowIsEmpty) {
  run({[](AppDescriptor*) {
    // A bordered popup may be empty; its frame then comes from the styles.
    const DWORD style = WS_POPUP | WS_BORDER;
    HWND empty = other_window("empty", WS_EX_TOOLWINDOW, style, 10, 10, 0, 0);
    ASSERT_NE(empty, nullptr);
    RECT r = window_rect(empty);
    ASSERT_TRUE(IsRectEmpty(&r));
    RECT expected = {0, 0, 100, 50};
    // The styles are read back from the window because creation can alter them. The adjusted
    // rectangle grows on all sides, to negative left and top values, so the size is a difference:
    // a border of one pixel gives 102 by 52.
    AdjustWindowRectEx(&expected, static_cast<DWORD>(GetWindowLongA(empty, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(empty, GWL_EXSTYLE)));
    ClientSize size = window_size_for_client(empty, 100, 50);
    EXPECT_EQ(size.width, expected.right - expected.left);
    EXPECT_EQ(size.height, expected.bottom - expected.top);
    DestroyWindow(empty);
  }});
}

TEST_F(Zoom, FitClientRecordsAndApplies) {
  run({[](AppDescriptor* a) {
    window_fit_client(a->main_window, 250, 120);
    expect_client(a->main_window, 250, 120);
    ClientSize wanted = window_wanted_client(a->main_window);
    EXPECT_EQ(wanted.width, 250);
    EXPECT_EQ(wanted.height, 120);
    // The remembered size wins over the present client area.
    SetWindowPos(a->main_window, nullptr, 0, 0, 400, 400, SWP_NOMOVE | SWP_NOZORDER);
    wanted = window_wanted_client(a->main_window);
    EXPECT_EQ(wanted.width, 250);
    EXPECT_EQ(wanted.height, 120);
    RemovePropA(a->main_window, "twClient");
    wanted = window_wanted_client(a->main_window);
    SIZE now = client_size(a->main_window);
    EXPECT_EQ(wanted.width, now.cx);
    EXPECT_EQ(wanted.height, now.cy);
  }});
}

TEST(WorkArea, PrimaryMonitorForAnyPoint) {
  RECT expected = {};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &expected, 0));
  // With one monitor, points far outside the screen must give the same work area as points on it.
  // A second monitor could rightly give another answer.
  ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), 1) << "these cases expect one monitor";
  const POINT points[] = {{10, 10}, {-5000, -5000}, {100000, 3}, {800, 600}};
  for (POINT p : points) {
    RECT area = monitor_work_area(p.x, p.y);
    EXPECT_TRUE(EqualRect(&area, &expected)) << p.x << "," << p.y;
  }
}

}  // namespace
