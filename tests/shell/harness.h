#pragma once
// Runs app_run in this process with a scripted message fetch: the real queue is
// drained first, and whenever it is empty the next step runs. When the steps are
// done the main window is destroyed and the loop ends.
#include "shell/app.h"

#include <functional>
#include <vector>

using Step = std::function<void(AppDescriptor* app)>;

// What the test window procedure saw.
struct WindowLog {
  int d_key_downs;  // WM_KEYDOWN of the D key that reached the window
  int dpi_changes;  // WM_DPICHANGED that reached the window
  int quit_code;    // posted with WM_QUIT on WM_DESTROY
};
extern WindowLog g_window_log;

// Closes on WM_CLOSE, posts quit_code on WM_DESTROY, logs what it saw.
LRESULT CALLBACK test_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// app_defaults for a 182 x 298 test window with the zoom key and without the crash report.
void test_descriptor(AppDescriptor* app, const char* name);

// app_run with the steps; returns its exit code. The window class is removed again
// and the UI scale set back to 1 afterwards.
int run_steps(AppDescriptor* app, std::vector<Step> steps, int show_command = SW_SHOWNORMAL);

SIZE client_size(HWND window);
RECT window_rect(HWND window);
uint32_t client_property(HWND window);

// The keyboard state that GetKeyState reads for this thread.
void set_keys(bool control, bool alt, bool shift);
