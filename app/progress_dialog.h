#pragma once
// The render progress window: a small owned popup of the platform's standard
// controls (label, bar, cancel) shown only when an export takes longer than 350 ms.
// Its counters are the export's shared record, g_conversion_counters
// (progress_permille and cancel_requested, export/conversion.h).
#include <windows.h>

#include <cstddef>
#include <cstdint>

struct AppDescriptor;

constexpr uint32_t kProgressStyle = 0x80C80000;  // WS_POPUP | WS_CAPTION | WS_SYSMENU, hidden
constexpr int32_t kProgressClientWidth = 280;
constexpr int32_t kProgressClientHeight = 92;
constexpr uint32_t kProgressShowDelayMs = 350;
constexpr UINT kProgressTimerMs = 50;
constexpr UINT_PTR kProgressTimerId = 1;

struct RenderProgress {
  HWND owner;  // the main window
  HWND dialog;
  HWND label;
  HWND bar;
  HWND restore_focus;  // had the focus when the export started
  DWORD start_tick;    // GetTickCount at progress_open
  DWORD owner_thread;  // the user-interface thread
  BOOL owner_was_enabled;
};

extern RenderProgress g_progress;

void progress_init();  // process start: all zero

// Zeroes the counters, creates the hidden window centred on owner and disables the
// owner. Without a window (creation failed) the export runs without one.
void progress_open(HWND owner);
// Destroys the window, re-enables the owner and gives the focus back. Nothing
// without a window.
void progress_close();
LRESULT CALLBACK progress_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The label's text at a per mille of the job: "rendering 42%".
void format_progress_label(int32_t permille, char* out, size_t capacity);
// The descriptor's filter_first: the platform's dialog keys for the progress window.
bool progress_keys_filter(AppDescriptor* app, MSG* message);
