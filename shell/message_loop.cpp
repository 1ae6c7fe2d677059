/*
 * Pumps messages through a chain of handlers. The first one to claim a message ends its trip, so
 * later filters, dispatch and on_dispatched do not see it. The zoom key is tested between the
 * first two filters and acts through app_set_scale.
 */
#include "shell/message_loop.h"

#include "shell/app.h"
#include "shell/window_scale.h"
#include "toolkit/panel.h"

namespace {

constexpr WPARAM kZoomKey = 0x44;  // D
// Set in a WM_KEYDOWN's lParam when the key was already down.
constexpr LPARAM kRepeatBit = 1 << 30;

bool key_down(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

}  // namespace

bool scale_key_filter(AppDescriptor* app, MSG* message) {
  if (!app->scale_key) return false;
  if (message->message != WM_KEYDOWN || message->wParam != kZoomKey) return false;
  if (!key_down(VK_CONTROL)) return false;
  if (key_down(VK_MENU)) return false;  // Ctrl+Alt+D, AltGr+D
  if (!app->main_window || !IsWindowEnabled(app->main_window)) return false;
  if (message->hwnd != app->main_window && !IsChild(app->main_window, message->hwnd)) return false;
  if ((message->lParam & kRepeatBit) == 0) app_set_scale(app, toolkit_scale() == 1 ? 2 : 1);
  return true;
}

int message_loop(AppDescriptor* app) {
  GetMessageFunction get_message = app->get_message ? app->get_message : GetMessageA;
  MSG message = {};
  // GetMessage returns 0 for WM_QUIT and -1 on failure; a plain truth test would keep looping on
  // -1.
  while (get_message(&message, nullptr, 0, 0) > 0) {
    if (app->filter_first && app->filter_first(app, &message)) continue;
    if (scale_key_filter(app, &message)) continue;
    if (app->filter_second && app->filter_second(app, &message)) continue;
    if (toolkit_route_wheel(&message)) continue;
    if (app->filter_third && app->filter_third(app, &message)) continue;
    // IsDialogMessage translates and dispatches what it handles, so doing it again would deliver
    // the key twice.
    if (!(app->dialog_keys && app->main_window && IsDialogMessageA(app->main_window, &message))) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (app->on_dispatched) app->on_dispatched(app, &message);
  }
  return static_cast<int>(message.wParam);
}
