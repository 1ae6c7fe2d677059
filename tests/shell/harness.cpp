/*
 * Runs an application in the test process by replacing the function its loop fetches messages
 * with. run_steps resets the shared globals and calls app_run; the loop then calls
 * scripted_get_message, which hands out real messages and runs one step whenever the queue is
 * empty. test_window_proc counts what arrives and turns the window's destruction into the quit
 * message that ends the loop. As the whole state is global, runs cannot be nested or overlap.
 */
#include "tests/shell/harness.h"

#include "toolkit/panel.h"

#include <gtest/gtest.h>

#include <cstring>

WindowLog g_window_log;

namespace {

std::vector<Step> g_steps;
size_t g_next_step;
AppDescriptor* g_app;
char g_class_name[64];
bool g_closing;

BOOL WINAPI scripted_get_message(MSG* message, HWND, UINT, UINT) {
  // Taken while the window still exists, because run_steps needs the name to unregister the class
  // after the loop.
  if (g_class_name[0] == '\0' && g_app->main_window) GetClassNameA(g_app->main_window, g_class_name, 64);
  for (;;) {
    if (PeekMessageA(message, nullptr, 0, 0, PM_REMOVE)) {
      if (message->message == WM_QUIT) {
        EXPECT_EQ(g_next_step, g_steps.size()) << "the loop ended before every step ran";
        return FALSE;
      }
      return TRUE;
    }
    if (g_next_step < g_steps.size()) {
      // The index moves on before the step runs, so a step that pumps messages through this
      // function does not start itself again.
      g_steps[g_next_step++](g_app);
      continue;
    }
    if (!g_closing) {
      // Set before destroying so that this is tried only once; the next pass then picks up the
      // WM_QUIT posted on WM_DESTROY.
      g_closing = true;
      if (IsWindow(g_app->main_window)) {
        DestroyWindow(g_app->main_window);
        continue;
      }
    }
    // Nothing left to do and no quit message coming.
    message->message = WM_QUIT;
    message->wParam = 0;
    return FALSE;
  }
}

}  // namespace

LRESULT CALLBACK test_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wparam == 'D') ++g_window_log.d_key_downs;
      break;
    case WM_DPICHANGED: ++g_window_log.dpi_changes; break;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(g_window_log.quit_code); return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void test_descriptor(AppDescriptor* app, const char* name) {
  app_defaults(app, name, test_window_proc, 182, 298);
  app->crash_report = false;
  app->scale_key = true;
  app->x = 100;
  app->y = 100;
}

int run_steps(AppDescriptor* app, std::vector<Step> steps, int show_command) {
  g_window_log = WindowLog{};
  g_steps = std::move(steps);
  g_next_step = 0;
  g_app = app;
  g_class_name[0] = '\0';
  g_closing = false;
  app->get_message = scripted_get_message;
  int code = app_run(GetModuleHandleA(nullptr), show_command, app);
  // Without this a second run with the same class name in this process could not register it.
  if (g_class_name[0]) UnregisterClassA(g_class_name, GetModuleHandleA(nullptr));
  toolkit_set_scale(1);
  set_keys(false, false, false);
  g_steps.clear();
  return code;
}

SIZE client_size(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT window_rect(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

uint32_t client_property(HWND window) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetPropA(window, "twClient")));
}

void set_keys(bool control, bool alt, bool shift) {
  BYTE keys[256];
  // The table is written back whole, so it is read first to leave the other keys as they were.
  GetKeyboardState(keys);
  const BYTE down = 0x80;
  keys[VK_CONTROL] = keys[VK_LCONTROL] = control ? down : 0;
  keys[VK_MENU] = keys[VK_LMENU] = alt ? down : 0;
  keys[VK_SHIFT] = keys[VK_LSHIFT] = shift ? down : 0;
  SetKeyboardState(keys);
}
