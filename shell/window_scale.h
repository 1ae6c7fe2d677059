#pragma once
// Window scale and placement: each top-level window remembers the client size it is
// meant to have ("twClient": height << 16 | width, device pixels) and its frame is
// fitted around that size; zooming grows the window only when it fits its monitor.
#include <windows.h>

#include <cstdint>

struct AppDescriptor;

struct ClientSize {
  int32_t width, height;
};

constexpr const char* kClientSizeProperty = "twClient";

// The main window class's procedure: DPI changes here, the rest to the window_proc
// set by shell_set_window_proc (app_run does that).
LRESULT CALLBACK shell_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void shell_set_window_proc(WNDPROC window_proc);
bool shell_handle_dpi_change(HWND window, UINT message);

void window_fit_client(HWND window, int32_t width, int32_t height);
ClientSize window_size_for_client(HWND window, int32_t width, int32_t height);
ClientSize window_wanted_client(HWND window);
// The "twClient" size if the window has one (0 or missing is none).
bool window_remembered_client(HWND window, ClientSize* size);

RECT monitor_work_area(int32_t x, int32_t y);
bool window_fits_work_area(HWND window, int32_t width, int32_t height);
void window_keep_on_work_area(HWND window);
// The same two, against a given work area.
bool window_fits_area(HWND window, int32_t width, int32_t height, const RECT& area);
void window_keep_on_area(HWND window, const RECT& area);

void app_set_scale(AppDescriptor* app, int n);
