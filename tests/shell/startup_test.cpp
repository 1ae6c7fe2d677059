// app_run in this process: the window it makes, the hooks in their order, the
// failure paths and their exit codes.
#include "draw/bitmap_font.h"
#include "shell/app.h"
#include "shell/crash_report.h"
#include "shell/window_scale.h"
#include "tests/shell/harness.h"
#include "toolkit/panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs app_run from start to end in the test's own process and checks what it creates, in which
// order it calls the hooks and what it returns when a stage fails. The hooks set by trace_hooks
// add their names to this list, so a test can compare the whole path with an expected one; a test
// may replace single hooks afterwards, and the replacement then has to add the name itself. Steps
// passed to run_steps look at the window while the loop runs. The list, the toolkit's state and
// the registered window classes are shared by the whole process, so tests clear or undo what they
// leave there.
std::vector<std::string> g_trace;

// With the built-in bitmap font installed, gui_font answers with this stock font, and after
// toolkit_shutdown it does not. That makes it a probe for whether the shutdown has run.
bool font_is_installed() { return gui_font() == static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT)); }

void trace_hooks(AppDescriptor* app) {
  app->on_init = [](AppDescriptor* a) {
    g_trace.push_back("init");
    // The hooks also check the window's state at their point: none exists at init, it is hidden at
    // created, visible at shown and destroyed by teardown.
    EXPECT_EQ(a->main_window, nullptr);
    return true;
  };
  app->on_setup = [](AppDescriptor*) {
    g_trace.push_back("setup");
    return true;
  };
  app->on_created = [](AppDescriptor* a, HWND window) {
    g_trace.push_back("created");
    EXPECT_EQ(a->main_window, window);
    EXPECT_FALSE(IsWindowVisible(window));
  };
  app->on_shown = [](AppDescriptor*, HWND window) {
    g_trace.push_back("shown");
    EXPECT_TRUE(IsWindowVisible(window));
  };
  app->on_teardown = [](AppDescriptor* a) {
    g_trace.push_back("teardown");
    // IsWindow is also false for a null handle, so the check holds when teardown follows a window
    // that was never made.
    EXPECT_FALSE(IsWindow(a->main_window));
  };
  app->on_cleanup = [](AppDescriptor*) { g_trace.push_back("cleanup"); };
}

using Trace = std::vector<std::string>;

TEST(Startup, ClientAreaIsExactWhateverTheFrame) {
  struct Case {
    const char* what;
    uint32_t style;
    uint32_t ex_style;
  };
  const Case cases[] = {
      {"default style", 0x02CA0000, 0},
      {"overlapped window", WS_OVERLAPPEDWINDOW, 0},
      {"sizing border", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0},
      {"tool window", 0x02CA0000, WS_EX_TOOLWINDOW},
      {"client edge and modal frame", 0x02CA0000, WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME},
      {"popup with border", WS_POPUP | WS_BORDER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppDescriptor app;
    test_descriptor(&app, "framed");
    app.style = c.style;
    app.ex_style = c.ex_style;
    // Checked once here, before the window is first shown, and again in the loop, so a correction
    // made only after showing would be noticed.
    app.on_created = [](AppDescriptor*, HWND window) {
      SIZE size = client_size(window);
      EXPECT_EQ(size.cx, 182);
      EXPECT_EQ(size.cy, 298);
    };
    run_steps(&app, {[](AppDescriptor* a) {
      SIZE size = client_size(a->main_window);
      EXPECT_EQ(size.cx, 182);
      EXPECT_EQ(size.cy, 298);
      EXPECT_EQ(client_property(a->main_window), (298u << 16) | 182u);
    }});
  }
}

LRESULT CALLBACK menu_in_create_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    // A frame the start-up estimate knows nothing about.
    HMENU menu = CreateMenu();
    AppendMenuA(menu, MF_STRING, 1, "file");
    SetMenu(window, menu);
  }
  return test_window_proc(window, message, wparam, lparam);
}

// A menu bar takes its height from the client area. An outer size worked out without a menu would
// leave less than 298, so the size has to be measured and corrected after creation.
TEST(Startup, ClientAreaIsCorrectedWhenCreateChangesTheFrame) {
  AppDescriptor app;
  test_descriptor(&app, "menued");
  app.window_proc = menu_in_create_proc;
  run_steps(&app, {[](AppDescriptor* a) {
    ASSERT_NE(GetMenu(a->main_window), nullptr);
    SIZE size = client_size(a->main_window);
    EXPECT_EQ(size.cx, 182);
    EXPECT_EQ(size.cy, 298);
  }});
}

LRESULT CALLBACK remember_in_create_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The size is remembered while the window is still being created. The shell must find it
  // afterwards and keep 120 by 100 instead of applying the descriptor's size.
  if (message == WM_CREATE) window_fit_client(window, 120, 100);
  return test_window_proc(window, message, wparam, lparam);
}

TEST(Startup, ASizeRememberedDuringCreateWins) {
  AppDescriptor app;
  test_descriptor(&app, "remembered");
  app.window_proc = remember_in_create_proc;
  run_steps(&app, {[](AppDescriptor* a) {
    SIZE size = client_size(a->main_window);
    EXPECT_EQ(size.cx, 120);
    EXPECT_EQ(size.cy, 100);
    EXPECT_EQ(client_property(a->main_window), (100u << 16) | 120u);
  }});
}

TEST(Startup, SizeIsWindowSizesTheWholeWindow) {
  AppDescriptor app;
  test_descriptor(&app, "outer");
  app.width = 300;
  app.height = 200;
  app.size_is_window = true;
  run_steps(&app, {[](AppDescriptor* a) {
    RECT r = window_rect(a->main_window);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    // No client size is remembered in this mode, since the given numbers describe the outer
    // rectangle.
    EXPECT_EQ(client_property(a->main_window), 0u);
  }});
}

TEST(Startup, HooksRunInOrderAndTheLoopCodeIsReturned) {
  g_trace.clear();
  AppDescriptor app;
  test_descriptor(&app, "hooks");
  trace_hooks(&app);
  int code = run_steps(&app, {[](AppDescriptor*) {
    g_trace.push_back("loop");
    // The code the loop is to end with. app_run must pass it on unchanged, after teardown and
    // cleanup have run.
    g_window_log.quit_code = 7;
  }});
  EXPECT_EQ(code, 7);
  EXPECT_EQ(g_trace, (Trace{"init", "setup", "created", "shown", "loop", "teardown", "cleanup"}));
}

// The message box of a failed start, read and closed from another thread.
struct BoxCheck {
  // The test fills in the thread id before the helper starts. The helper writes the other fields,
  // and the test reads them only after waiting for it, so no lock is needed.
  DWORD ui_thread;
  bool seen;
  std::string text, caption;
  bool owned;
  bool error_icon;
};

BOOL CALLBACK find_box(HWND window, LPARAM param) {
  char class_name[16];
  // Message boxes have the dialog class #32770. Waiting until the box is visible avoids reading it
  // half built. Returning FALSE ends the enumeration at the first match.
  if (GetClassNameA(window, class_name, sizeof class_name) && std::string(class_name) == "#32770" &&
      IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI close_box(void* param) {
  auto* check = static_cast<BoxCheck*>(param);
  // At most 400 tries with pauses of 50 ms, about 20 seconds, which is less than the 30 seconds
  // the test waits for this thread.
  for (int tries = 0; tries < 400; ++tries) {
    HWND box = nullptr;
    EnumThreadWindows(check->ui_thread, find_box, reinterpret_cast<LPARAM>(&box));
    if (box) {
      char text[256] = {};
      GetWindowTextA(box, text, sizeof text);
      check->caption = text;
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      check->text = text;
      check->owned = GetWindow(box, GW_OWNER) != nullptr;
      HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(box, 0x0440, STM_GETICON, 0, 0));
      check->error_icon = icon != nullptr && icon == LoadIconA(nullptr, IDI_ERROR);
      check->seen = true;
      // Posted rather than sent, so the helper does not wait for the box to deal with it. It has
      // the effect of pressing OK and lets app_run go on.
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(50);
  }
  // The box never came or cannot be closed: end rather than hang.
  std::fprintf(stderr, "no message box to close\n");
  // The test's thread is stuck inside the message box at this point, so a failed expectation could
  // not end the run.
  TerminateProcess(GetCurrentProcess(), 3);
  return 0;
}

TEST(Startup, FailedInitShowsAnErrorBoxAndSkipsTheToolkit) {
  g_trace.clear();
  AppDescriptor app;
  test_descriptor(&app, "hungry");
  trace_hooks(&app);
  app.on_init = [](AppDescriptor*) {
    g_trace.push_back("init");
    // Installed by hand so that there is something for toolkit_shutdown to remove. If the font is
    // still there after the run, the shutdown was skipped.
    font_install(builtin_font());
    return false;
  };
  BoxCheck check = {GetCurrentThreadId(), false, "", "", false, false};
  // The helper has to be started first, because run_steps does not return while the message box is
  // open.
  HANDLE helper = CreateThread(nullptr, 0, close_box, &check, 0, nullptr);
  EXPECT_EQ(run_steps(&app, {}), 1);
  // The fields of check may be read only after this wait. The helper also uses the struct on this
  // thread's stack, which must not go away before the helper has ended.
  WaitForSingleObject(helper, 30000);
  CloseHandle(helper);
  EXPECT_TRUE(check.seen);
  EXPECT_EQ(check.text, "not enough memory to start hungry.");
  EXPECT_EQ(check.caption, "hungry");
  EXPECT_FALSE(check.owned);
  EXPECT_TRUE(check.error_icon);
  EXPECT_EQ(g_trace, (Trace{"init", "cleanup"}));
  EXPECT_TRUE(font_is_installed()) << "toolkit_shutdown ran on the failed start";
  // The failed start left the toolkit alone, so the test removes the font itself; later tests
  // expect none at their start.
  toolkit_shutdown();
  WNDCLASSA existing;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "hungryWindow", &existing));
}

// A refusal in setup comes later than one in init: the toolkit is now shut down, but teardown is
// still skipped because setup did not succeed. The exit code is 1 in both cases.
TEST(Startup, SetupRefusalSkipsTheWindowAndTeardown) {
  g_trace.clear();
  AppDescriptor app;
  test_descriptor(&app, "refused");
  trace_hooks(&app);
  app.on_init = [](AppDescriptor*) {
    g_trace.push_back("init");
    font_install(builtin_font());
    return true;
  };
  app.on_setup = [](AppDescriptor*) {
    g_trace.push_back("setup");
    return false;
  };
  EXPECT_EQ(run_steps(&app, {}), 1);
  EXPECT_EQ(g_trace, (Trace{"init", "setup", "cleanup"}));
  EXPECT_EQ(app.main_window, nullptr);
  EXPECT_FALSE(font_is_installed()) << "toolkit_shutdown did not run";
  WNDCLASSA existing;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "refusedWindow", &existing));
}

TEST(Startup, FailedRegistrationEndsWithOne) {
  g_trace.clear();
  AppDescriptor app;
  test_descriptor(&app, "taken");
  trace_hooks(&app);
  app.on_setup = [](AppDescriptor*) {
    g_trace.push_back("setup");
    // Both registrations of the shell then fail: the name is taken.
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    taken.hInstance = GetModuleHandleA(nullptr);
    taken.lpszClassName = "takenWindow";
    EXPECT_NE(RegisterClassA(&taken), 0);
    return true;
  };
  EXPECT_EQ(run_steps(&app, {}), 1);
  // Setup succeeded, so teardown has to run although no window was ever made. The hooks for
  // created and shown are left out.
  EXPECT_EQ(g_trace, (Trace{"init", "setup", "teardown", "cleanup"}));
  EXPECT_EQ(app.main_window, nullptr);
  WNDCLASSA found;
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "takenWindow", &found));
  // The class found must still be the test's own, so the shell has not removed a class that it did
  // not register.
  EXPECT_EQ(found.lpfnWndProc, reinterpret_cast<WNDPROC>(DefWindowProcA));
  UnregisterClassA("takenWindow", GetModuleHandleA(nullptr));
}

LRESULT CALLBACK refuse_create_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Answering WM_CREATE with -1 makes Windows destroy the window, and CreateWindowEx returns null.
  if (message == WM_CREATE) return -1;
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST(Startup, FailedCreationEndsWithOne) {
  g_trace.clear();
  AppDescriptor app;
  test_descriptor(&app, "uncreated");
  trace_hooks(&app);
  app.window_proc = refuse_create_proc;
  EXPECT_EQ(run_steps(&app, {}), 1);
  EXPECT_EQ(g_trace, (Trace{"init", "setup", "teardown", "cleanup"}));
  EXPECT_EQ(app.main_window, nullptr);
  UnregisterClassA("uncreatedWindow", GetModuleHandleA(nullptr));
}

TEST(Startup, ToolkitIsShutDownAfterTheLoop) {
  AppDescriptor app;
  test_descriptor(&app, "fonted");
  app.font = builtin_font();
  app.on_setup = [](AppDescriptor*) {
    // The font goes in after setup and before the window is created. With a font in the
    // descriptor, on_font must not be called.
    EXPECT_FALSE(font_is_installed());
    return true;
  };
  app.on_created = [](AppDescriptor*, HWND) { EXPECT_TRUE(font_is_installed()); };
  app.on_font = [](AppDescriptor*) { ADD_FAILURE() << "on_font with a font given"; };
  run_steps(&app, {});
  EXPECT_FALSE(font_is_installed());
}

TEST(Startup, OnFontOnlyWithoutAFont) {
  static int calls;
  // Reset by hand, since a static keeps its value if the test is repeated in the same process.
  calls = 0;
  AppDescriptor app;
  test_descriptor(&app, "fontless");
  app.on_setup = [](AppDescriptor*) {
    EXPECT_EQ(calls, 0);
    return true;
  };
  app.on_font = [](AppDescriptor*) { ++calls; };
  app.on_created = [](AppDescriptor*, HWND) { EXPECT_EQ(calls, 1); };
  run_steps(&app, {});
  EXPECT_EQ(calls, 1);
}

TEST(Startup, KeyboardNavigationGoesToTheToolkit) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    static bool expected;
    expected = on;
    AppDescriptor app;
    test_descriptor(&app, "navigation");
    app.keyboard_navigation = on;
    app.on_created = [](AppDescriptor*, HWND) {
      // An item made on the spot is enough to ask the toolkit: a button can take the focus only
      // while keyboard navigation is on.
      PanelItem button = {};
      button.type = ItemButton;
      EXPECT_EQ(item_is_focusable(&button), expected);
    };
    run_steps(&app, {});
  }
  toolkit_set_keyboard_navigation(true);
}

TEST(Startup, ClassNameAndTitle) {
  struct Case {
    const char* name;
    const char* class_name;
    const char* title;
    std::string expected_class;
    std::string expected_title;
  };
  const std::string sixty(60, 'n');
  const std::string seventy(70, 'c');
  // Without a class name, the application's name is cut to 48 characters and Window is added, 54
  // in all. A given class name is cut to 63. The title is not shortened: all 60 characters must
  // arrive.
  const Case cases[] = {
      {"kiv", "KivWindow", "KIV", "KivWindow", "KIV"},
      {"abc", nullptr, nullptr, "abcWindow", "abc"},
      {sixty.c_str(), nullptr, nullptr, std::string(48, 'n') + "Window", sixty},
      {"short", seventy.c_str(), "t", std::string(63, 'c'), "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_class);
    static const Case* current;
    current = &c;
    AppDescriptor app;
    test_descriptor(&app, c.name);
    app.class_name = c.class_name;
    app.title = c.title;
    run_steps(&app, {[](AppDescriptor* a) {
      char text[128];
      GetClassNameA(a->main_window, text, sizeof text);
      EXPECT_EQ(std::string(text), current->expected_class);
      GetWindowTextA(a->main_window, text, sizeof text);
      EXPECT_EQ(std::string(text), current->expected_title);
    }});
  }
}

TEST(Startup, WindowClassRecord) {
  AppDescriptor app;
  test_descriptor(&app, "classy");
  app.class_style = CS_DBLCLKS;
  app.background = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  run_steps(&app, {[](AppDescriptor* a) {
    HWND w = a->main_window;
    EXPECT_EQ(GetClassLongA(w, GCL_STYLE), static_cast<DWORD>(CS_DBLCLKS));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(GetClassLongPtrA(w, GCLP_HBRBACKGROUND)), GetStockObject(GRAY_BRUSH));
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(w, GCLP_HCURSOR)), LoadCursorA(nullptr, IDC_ARROW));
    // The class points to the shell's own procedure, not the application's, so the shell sees each
    // message first.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetClassLongPtrA(w, GCLP_WNDPROC)), &shell_window_proc);
    EXPECT_EQ(GetClassLongA(w, GCL_CBCLSEXTRA), 0u);
    EXPECT_EQ(GetClassLongA(w, GCL_CBWNDEXTRA), 0u);
  }});

  // The same descriptor is prepared again. The double-click style from the first run must not
  // carry over, since the second run expects the two redraw styles.
  test_descriptor(&app, "cursored");
  app.cursor = LoadCursorA(nullptr, IDC_CROSS);
  run_steps(&app, {[](AppDescriptor* a) {
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(a->main_window, GCLP_HCURSOR)),
              LoadCursorA(nullptr, IDC_CROSS));
    EXPECT_EQ(GetClassLongA(a->main_window, GCL_STYLE), static_cast<DWORD>(CS_VREDRAW | CS_HREDRAW));
  }});
}

SIZE icon_size(HICON icon) {
  ICONINFO info = {};
  SIZE size = {0, 0};
  if (!GetIconInfo(icon, &info)) return size;
  BITMAP bitmap = {};
  GetObjectA(info.hbmMask, sizeof bitmap, &bitmap);
  size.cx = bitmap.bmWidth;
  // An icon without a colour bitmap keeps two masks in one, the second below the first, so its
  // height is half that of the bitmap.
  size.cy = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
  // GetIconInfo makes new bitmaps that the caller owns. Without these two calls each measurement
  // would leak them.
  DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return size;
}

HICON window_icon(HWND window, WPARAM which) {
  return reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, which, 0));
}

TEST(Startup, IconsFromTheResourcesAtTheirSizes) {
  AppDescriptor app;
  test_descriptor(&app, "iconic");
  app.big_icon = 1;
  app.small_icon = 2;
  run_steps(&app, {[](AppDescriptor* a) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HICON big = window_icon(a->main_window, ICON_BIG);
    HICON small = window_icon(a->main_window, ICON_SMALL);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    // Shared loading gives the same handle for the same resource, so equal handles show that the
    // window uses exactly this icon. A handle loaded this way must not be destroyed.
    EXPECT_EQ(big, LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON, 32, 32, LR_SHARED));
    EXPECT_EQ(small, LoadImageA(instance, MAKEINTRESOURCEA(2), IMAGE_ICON, 16, 16, LR_SHARED));
    EXPECT_NE(big, LoadIconA(nullptr, IDI_APPLICATION));
    EXPECT_EQ(icon_size(big).cx, 32);
    EXPECT_EQ(icon_size(big).cy, 32);
    EXPECT_EQ(icon_size(small).cx, 16);
    EXPECT_EQ(icon_size(small).cy, 16);
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(a->main_window, GCLP_HICON)), big);
  }});
}

TEST(Startup, MissingIconFallsBackToTheSystemIcon) {
  AppDescriptor app;
  test_descriptor(&app, "plainicon");
  app.big_icon = 77;  // not in the resources
  run_steps(&app, {[](AppDescriptor* a) {
    EXPECT_EQ(window_icon(a->main_window, ICON_BIG), LoadIconA(nullptr, IDI_APPLICATION));
    // Only the big icon has a system icon to fall back on. With no small one given, none is set.
    EXPECT_EQ(window_icon(a->main_window, ICON_SMALL), nullptr);
  }});

  test_descriptor(&app, "noicon");
  run_steps(&app, {[](AppDescriptor* a) {
    EXPECT_EQ(window_icon(a->main_window, ICON_BIG), LoadIconA(nullptr, IDI_APPLICATION));
  }});
}

TEST(Startup, ShownWithTheGivenCommandAfterTheClientWasFitted) {
  AppDescriptor app;
  test_descriptor(&app, "minimised");
  app.on_created = [](AppDescriptor*, HWND window) {
    // The client area has to be measured here, because in the loop the window is already minimised
    // and its client area says nothing about the fitted size.
    SIZE size = client_size(window);
    EXPECT_EQ(size.cx, 182);
    EXPECT_EQ(size.cy, 298);
  };
  run_steps(&app, {[](AppDescriptor* a) { EXPECT_TRUE(IsIconic(a->main_window)); }}, SW_SHOWMINNOACTIVE);
}

TEST(Startup, CrashReportIsInstalledFirst) {
  AppDescriptor app;
  test_descriptor(&app, "crashy");
  app.crash_report = true;
  app.crash_dir = "C:\\reports";
  app.crash_name = "renamed";
  app.crash_title = "titled";
  app.on_init = [](AppDescriptor*) {
    // Checked in the first hook, so the path and title must be set before application code runs.
    // The name is put in capitals and gets .CRASH appended, while the title is kept as written.
    EXPECT_EQ(std::string(crash_report_path()), "C:\\reports\\RENAMED.CRASH");
    EXPECT_EQ(std::string(crash_report_title()), "titled");
    return true;
  };
  run_steps(&app, {});

  // Without a directory, name or title: the executable's directory and the name.
  test_descriptor(&app, "crashy");
  app.crash_report = true;
  app.on_init = [](AppDescriptor*) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir(exe);
    // Cuts the executable's path at its last backslash and drops the backslash too, which is why
    // the expected path adds one again.
    dir.resize(dir.rfind('\\'));
    EXPECT_EQ(std::string(crash_report_path()), dir + "\\CRASHY.CRASH");
    EXPECT_EQ(std::string(crash_report_title()), "crashy");
    return true;
  };
  run_steps(&app, {});
  // The exception filter belongs to the whole process. Passing null brings back the default
  // handling for the tests that follow.
  SetUnhandledExceptionFilter(nullptr);
}

}  // namespace

namespace {

// The process's manifest (type 24, id 1) declares per-monitor DPI awareness and
// nothing else.
std::string manifest_text() {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (!found) return "";
  HGLOBAL loaded = LoadResource(nullptr, found);
  // Resource data has no terminating zero, so the length has to come from SizeofResource.
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
}

TEST(Resources, ManifestDeclaresPerMonitorAwarenessAndTheUtf8CodePage) {
  std::string text = manifest_text();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << text;
  EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos) << text;
  EXPECT_NE(text.find(">UTF-8</activeCodePage>"), std::string::npos) << text;
  // Elements: assembly, application, windowsSettings and the three settings.
  std::vector<std::string> elements;
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    // Closing tags and the XML declaration are skipped. A name ends at the first blank or closing
    // bracket, so an assembly element with attributes still gives just assembly. An added setting
    // would lengthen the list and fail the comparison.
    if (text[at + 1] == '/' || text[at + 1] == '?') continue;
    size_t end = text.find_first_of(" >", at);
    elements.push_back(text.substr(at + 1, end - at - 1));
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"assembly", "application", "windowsSettings", "dpiAware",
                                                "dpiAwareness", "activeCodePage"}));
  // The system took it: the ANSI calls of this process speak UTF-8.
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

TEST(Resources, IconGroupsOneAndTwo) {
  EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_GROUP_ICON), nullptr);
  EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(2), RT_GROUP_ICON), nullptr);
  struct Case {
    int id, size;
  };
  for (Case c : {Case{1, 32}, Case{2, 16}}) {
    HICON icon = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(c.id), IMAGE_ICON, c.size, c.size, 0));
    ASSERT_NE(icon, nullptr) << c.id;
    EXPECT_EQ(icon_size(icon).cx, c.size);
    // Loaded without LR_SHARED, so this copy belongs to the test and has to be destroyed.
    DestroyIcon(icon);
  }
}

}  // namespace
