// The progress window is built from standard controls and is not zoomed: its
// client area stays 280 x 92 device pixels whatever the UI scale or DPI.
#include "app/progress_dialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "export/conversion.h"
#include "shell/window_scale.h"

// Shows how far an export has got and lets the user cancel it. progress_open records the owner and
// its focus, creates the window hidden and starts a timer. Each tick of that timer reads the
// shared conversion counters into the bar and label, and shows the window once the delay has
// passed. A cancel just sets a request, so the window stays until progress_close destroys it and
// gives the owner its input back. The window procedure finds g_progress through the window's user
// data.
RenderProgress g_progress;

namespace {

constexpr const char* kClassName = "tallowayRenderProgress";
// IsDialogMessageA turns Escape into a WM_COMMAND with IDCANCEL, so the key and the button arrive
// in the same case of the window procedure.
constexpr int kCancelId = IDCANCEL;

void register_class(HINSTANCE instance) {
  WNDCLASSA window_class{};
  window_class.style = 0;
  window_class.lpfnWndProc = progress_window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  // Every export registers again; the second time fails harmlessly.
  RegisterClassA(&window_class);
}

HWND create_child(HWND parent, HINSTANCE instance, const char* window_class, const char* text, DWORD extra_style, int x,
                  int y, int width, int height, int id) {
  // For a child window the menu argument carries the control id, which WM_COMMAND and GetDlgItem
  // use later.
  return CreateWindowExA(0, window_class, text, WS_CHILD | WS_VISIBLE | extra_style, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

// The window that had the focus may have been destroyed or disabled during the export, so
// progress_close asks here and otherwise focuses the owner itself.
bool focus_may_return_to(HWND focus, HWND owner) {
  return focus && IsWindow(focus) && IsWindowEnabled(focus) && (focus == owner || IsChild(owner, focus));
}

// "rendering 42%" from the job's per mille, rounded down so 100% means done; once
// a cancel was asked for, the label keeps saying so.
void show_percent(HWND label) {
  if (g_conversion_counters.cancel_requested.load() != 0) return;
  char text[32];
  format_progress_label(g_conversion_counters.progress_permille.load(), text, sizeof text);
  char shown[32] = {};
  GetWindowTextA(label, shown, sizeof shown);
  // The timer fires far more often than the whole percent changes; setting the same text again
  // would repaint the label for nothing.
  if (std::strcmp(shown, text) != 0) SetWindowTextA(label, text);
}

}  // namespace

void format_progress_label(int32_t permille, char* out, size_t capacity) {
  // Values outside 0 to 1000 are clamped, then the division drops the tenths: 427 gives 42%, 999
  // still gives 99%.
  if (permille < 0) permille = 0;
  if (permille > 1000) permille = 1000;
  snprintf(out, capacity, "rendering %d%%", static_cast<int>(permille / 10));
}

void progress_init() { g_progress = RenderProgress{}; }

void progress_open(HWND owner) {
  RenderProgress* progress = &g_progress;
  progress->owner = owner;
  // Must be read before the owner is disabled below, since disabling a window takes the focus away
  // from it.
  progress->restore_focus = GetFocus();
  conversion_counters_reset();
  progress->owner_thread = GetCurrentThreadId();
  progress->start_tick = GetTickCount();

  InitCommonControls();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  register_class(instance);

  RECT outer = {0, 0, kProgressClientWidth, kProgressClientHeight};
  // The size wanted is that of the client area; this grows the rectangle by border and caption,
  // and left and top turn negative, hence the subtractions.
  AdjustWindowRectEx(&outer, kProgressStyle, FALSE, WS_EX_DLGMODALFRAME);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  RECT main = {0, 0, 0, 0};
  GetWindowRect(owner, &main);
  const int x = main.left + ((main.right - main.left) - width) / 2;
  const int y = main.top + ((main.bottom - main.top) - height) / 2;

  progress->dialog = CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, "rendering", kProgressStyle, x, y, width, height,
                                     owner, nullptr, instance, progress);
  // Leaving before the owner is disabled matters: progress_close does nothing without a window and
  // would never enable it again.
  if (!progress->dialog) return;
  window_fit_client(progress->dialog, kProgressClientWidth, kProgressClientHeight);
  // Centred on a main window near a screen edge it would stick out.
  window_keep_on_work_area(progress->dialog);

  progress->label = create_child(progress->dialog, instance, "STATIC", "rendering", 0, 8, 8, 264, 20, 0);
  progress->bar = create_child(progress->dialog, instance, PROGRESS_CLASSA, "", 0, 8, 32, 264, 16, 0);
  HWND cancel = create_child(progress->dialog, instance, "BUTTON", "cancel", WS_TABSTOP | BS_DEFPUSHBUTTON, 200, 60, 72,
                             24, kCancelId);
  WPARAM font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageA(progress->label, WM_SETFONT, font, TRUE);
  SendMessageA(cancel, WM_SETFONT, font, TRUE);
  SendMessageA(progress->bar, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));

  // An owner that was already disabled stays so after progress_close. It is disabled even while
  // the window is still hidden, so input is blocked from the start.
  progress->owner_was_enabled = IsWindowEnabled(owner);
  EnableWindow(owner, FALSE);
  SetTimer(progress->dialog, kProgressTimerId, kProgressTimerMs, nullptr);
}

void progress_close() {
  RenderProgress* progress = &g_progress;
  if (!progress->dialog) return;
  DestroyWindow(progress->dialog);
  progress->dialog = nullptr;
  progress->label = nullptr;
  progress->bar = nullptr;
  if (progress->owner_was_enabled) {
    EnableWindow(progress->owner, TRUE);
    SetActiveWindow(progress->owner);
    SetFocus(focus_may_return_to(progress->restore_focus, progress->owner) ? progress->restore_focus : progress->owner);
  }
}

LRESULT CALLBACK progress_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_NCCREATE has stored the pointer passed to CreateWindowExA; earlier messages
  // reach this procedure too, hence the null checks below.
  RenderProgress* progress = reinterpret_cast<RenderProgress*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (shell_handle_dpi_change(window, message)) return 0;
  switch (message) {
    case WM_NCCREATE: {
      const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) != kCancelId) break;
      [[fallthrough]];
    case WM_CLOSE:
      if (!progress) break;
      // The window stays until the job has seen the request and ended.
      conversion_request_cancel();
      SetWindowTextA(progress->label, "cancelling...");
      return 0;
    case WM_TIMER:
      if (!progress) break;
      if (!progress->dialog) return 0;
      // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to
      // 0x00000060 is 352 ms, enough to show the window.
      if (GetTickCount() - progress->start_tick >= kProgressShowDelayMs && !IsWindowVisible(progress->dialog)) {
        ShowWindow(progress->dialog, SW_SHOW);
        SetFocus(GetDlgItem(progress->dialog, kCancelId));
      }
      // The bar's range was set to 0 to 1000, so the per mille goes in unscaled.
      SendMessageA(progress->bar, PBM_SETPOS, static_cast<WPARAM>(g_conversion_counters.progress_permille.load()), 0);
      show_percent(progress->label);
      return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool progress_keys_filter(AppDescriptor*, MSG* message) {
  return g_progress.dialog && IsDialogMessageA(g_progress.dialog, message);
}
