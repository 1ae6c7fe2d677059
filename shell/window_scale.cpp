/*
 * Keeps a window's client area at its remembered size through DPI and zoom changes, and keeps the
 * window on its monitor. window_fit_client records the size as a window property and resizes the
 * frame around it; window_wanted_client reads it back, so later steps start from the intended size
 * and not from what the window happens to have. app_set_scale ties these together with the
 * toolkit's scale.
 */
#include "shell/window_scale.h"

#include "shell/app.h"
#include "toolkit/panel.h"

namespace {

WNDPROC g_window_proc;

POINT window_centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

template <typename Function>
Function user32_function(const char* name) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  if (!user32) return nullptr;
  FARPROC proc = GetProcAddress(user32, name);
  // Through a generic function pointer: FARPROC's own type does not match.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

void shell_set_window_proc(WNDPROC window_proc) { g_window_proc = window_proc; }

LRESULT CALLBACK shell_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Tested before the application's procedure, which therefore does not receive WM_DPICHANGED.
  if (shell_handle_dpi_change(window, message)) return 0;
  if (!g_window_proc) return DefWindowProcA(window, message, wparam, lparam);
  return g_window_proc(window, message, wparam, lparam);
}

bool shell_handle_dpi_change(HWND window, UINT message) {
  if (message != WM_DPICHANGED) return false;
  // Taken before the frame is recalculated: without a remembered size this is the current client
  // area, which that step can change.
  ClientSize wanted = window_wanted_client(window);
  // The suggested rectangle is ignored: the client keeps its device pixels.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  window_fit_client(window, wanted.width, wanted.height);
  return true;
}

void window_fit_client(HWND window, int32_t width, int32_t height) {
  // 640 x 480 packs to 0x01E00280. The mask keeps the width out of the height's half, so each has
  // 16 bits.
  const uint32_t packed = (static_cast<uint32_t>(height) << 16) | (static_cast<uint32_t>(width) & 0xFFFF);
  SetPropA(window, kClientSizeProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(packed)));
  // The size is already stored, so a minimised window still remembers it although its frame is
  // left alone.
  if (IsIconic(window)) return;
  RECT client;
  if (!GetClientRect(window, &client)) return;
  if (client.right - client.left == width && client.bottom - client.top == height) return;
  ClientSize outer = window_size_for_client(window, width, height);
  SetWindowPos(window, nullptr, 0, 0, outer.width, outer.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

ClientSize window_size_for_client(HWND window, int32_t width, int32_t height) {
  RECT outer, client;
  // The live frame is measured, so a menu or wrapped caption counts too. An outer 656 x 519 around
  // a client of 640 x 480 adds 16 and 39, so 1280 x 960 needs 1296 x 999.
  if (GetWindowRect(window, &outer) && GetClientRect(window, &client) && !IsRectEmpty(&outer)) {
    return ClientSize{(outer.right - outer.left) - (client.right - client.left) + width,
                      (outer.bottom - outer.top) - (client.bottom - client.top) + height};
  }
  // With nothing to measure, the frame is computed from the styles, as for a window without a
  // menu.
  RECT r = {0, 0, width, height};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
  return ClientSize{r.right - r.left, r.bottom - r.top};
}

bool window_remembered_client(HWND window, ClientSize* size) {
  const uint32_t packed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetPropA(window, kClientSizeProperty)));
  if (packed == 0) return false;
  size->width = static_cast<int32_t>(packed & 0xFFFF);
  size->height = static_cast<int32_t>(packed >> 16);
  return true;
}

ClientSize window_wanted_client(HWND window) {
  ClientSize size;
  if (window_remembered_client(window, &size)) return size;
  RECT client = {};
  GetClientRect(window, &client);
  return ClientSize{client.right - client.left, client.bottom - client.top};
}

RECT monitor_work_area(int32_t x, int32_t y) {
  // Three levels of fallback: the whole primary screen, the primary's work area, then the work
  // area of the monitor nearest the point.
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  // Looked up at run time so that the program also runs where they do not exist.
  using MonitorFromPointFunction = HMONITOR(WINAPI*)(POINT, DWORD);
  using GetMonitorInfoFunction = BOOL(WINAPI*)(HMONITOR, MONITORINFO*);
  auto monitor_from_point = user32_function<MonitorFromPointFunction>("MonitorFromPoint");
  auto get_monitor_info = user32_function<GetMonitorInfoFunction>("GetMonitorInfoA");
  if (monitor_from_point && get_monitor_info) {
    HMONITOR monitor = monitor_from_point(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    // GetMonitorInfo needs the structure size filled in beforehand.
    info.cbSize = sizeof info;
    if (monitor && get_monitor_info(monitor, &info)) return info.rcWork;
  }
  return area;
}

bool window_fits_area(HWND window, int32_t width, int32_t height, const RECT& area) {
  ClientSize outer = window_size_for_client(window, width, height);
  return outer.width <= area.right - area.left && outer.height <= area.bottom - area.top;
}

bool window_fits_work_area(HWND window, int32_t width, int32_t height) {
  RECT r = {};
  GetWindowRect(window, &r);
  // The centre decides which monitor counts when the window straddles two.
  POINT centre = window_centre(r);
  return window_fits_area(window, width, height, monitor_work_area(centre.x, centre.y));
}

void window_keep_on_area(HWND window, const RECT& area) {
  RECT r = {};
  GetWindowRect(window, &r);
  int32_t x = r.left, y = r.top;
  // With an area from 0 to 1000, a window from 900 to 1100 moves to 800. The left and top tests
  // must come after these, as a window 1200 wide would land at -200.
  if (r.right > area.right) x = area.right - (r.right - r.left);
  if (r.bottom > area.bottom) y = area.bottom - (r.bottom - r.top);
  // A window larger than the area keeps its left and top edges on it.
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  if (x != r.left || y != r.top) {
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void window_keep_on_work_area(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  POINT centre = window_centre(r);
  window_keep_on_area(window, monitor_work_area(centre.x, centre.y));
}

void app_set_scale(AppDescriptor* app, int n) {
  int cur = toolkit_scale();
  // cur divides below, so it must not be zero.
  if (cur < 1) cur = 1;
  if (n == cur) return;
  if (!app->main_window) return;
  ClientSize wanted = window_wanted_client(app->main_window);
  // Divides first, so the result is a whole multiple of n: 801 at scale 2 becomes 400 at scale 1,
  // and zooming back gives 800.
  const int32_t width = n * (wanted.width / cur);
  const int32_t height = n * (wanted.height / cur);
  // Only growth can be refused, and this comes before any state changes, so a refusal leaves scale
  // and window as they were.
  if (n > cur && !window_fits_work_area(app->main_window, width, height)) return;
  // Set before the resize, because SetWindowPos sends its size messages at once and their handlers
  // should see the new scale.
  toolkit_set_scale(n);
  window_fit_client(app->main_window, width, height);
  // Growth keeps the top left corner in place, so the far edges may now hang off the monitor.
  window_keep_on_work_area(app->main_window);
  if (app->on_scale_changed) app->on_scale_changed(app, app->main_window);
  // Children are included because the scale affects their drawing even where their rectangles did
  // not change.
  RedrawWindow(app->main_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}
