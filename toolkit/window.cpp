// The "twPanel" window class, its window procedure, the panel registry and the
// toolkit-wide settings.
#include "draw/bitmap_font.h"
#include "draw/cursors.h"
#include "draw/palette.h"
#include "toolkit/panel_internal.h"

namespace {

constexpr char kClassName[] = "twPanel";
constexpr UINT_PTR kHoverTimer = 1;

int g_scale = 1;
bool g_keyboard_navigation = true;
bool g_class_registered = false;

// Filled by panel_create and never emptied: the panels that follow the UI scale.
Panel* g_registry[kPanelRegistrySize];
int g_registry_count = 0;

// The panel that took the keyboard focus last, so a window can give it back.
Panel* g_focus_panel = nullptr;

// Null until WM_NCCREATE attaches the panel and again once WM_NCDESTROY has detached it; the
// window procedure then uses the default handling.
Panel* panel_of(HWND hwnd) { return reinterpret_cast<Panel*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

// Client mouse messages carry two signed 16-bit device coordinates.
POINT ui_point(LPARAM lparam) {
  int s = toolkit_scale();
  POINT p;
  // The cast to int16_t restores the sign that LOWORD drops. At scale 2, a pointer at -3 gives
  // floor(-1.5) = -2, whereas truncation would give -1.
  p.x = static_cast<LONG>(floor_div(static_cast<int16_t>(LOWORD(lparam)), s));
  p.y = static_cast<LONG>(floor_div(static_cast<int16_t>(HIWORD(lparam)), s));
  return p;
}

// WM_SETCURSOR carries no pointer position, so it is fetched from the system and converted to
// client coordinates, then to UI units.
void set_panel_cursor(Panel* panel) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(panel->hwnd, &p);
  int s = toolkit_scale();
  int i = panel_hit_test(panel, static_cast<int>(floor_div(p.x, s)), static_cast<int>(floor_div(p.y, s)));
  SetCursor(cursor_of_shape(panel_item_cursor(i >= 0 ? &panel->items[i] : nullptr)));
}

void on_set_focus(Panel* panel) {
  g_focus_panel = panel;
  int f = panel->focus_item;
  // The item focused earlier is kept if it can still take the focus. Otherwise the first focusable
  // item in table order takes over, or -1 if there is none.
  if (f < 0 || f >= panel->item_count || !item_is_focusable(&panel->items[f])) {
    panel->focus_item = -1;
    for (int i = 0; i < panel->item_count; ++i) {
      if (item_is_focusable(&panel->items[i])) {
        panel->focus_item = i;
        break;
      }
    }
  }
  panel_invalidate_item(panel, panel->focus_item);
}

// WM_NCCREATE: the panel given to CreateWindowExA becomes the window's.
LRESULT attach_panel(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
  auto* panel = static_cast<Panel*>(create->lpCreateParams);
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel));
  // Stored already here, because more messages reach the panel before CreateWindowExA returns the
  // handle.
  if (panel) panel->hwnd = hwnd;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// WM_DESTROY: the back buffer and the hover timer go with the window.
void release_window_parts(Panel* panel, HWND hwnd) {
  if (panel->back_buffer) DeleteObject(panel->back_buffer);
  panel->back_buffer = nullptr;
  panel->back_buffer_width = 0;
  panel->back_buffer_height = 0;
  // The flag is cleared together with the timer so that it does not claim a timer that is gone.
  KillTimer(hwnd, kHoverTimer);
  panel->hover_timer_running = false;
}

// WM_NCDESTROY: a stale handle may be reused by another window; forgetting it keeps
// toolkit_set_scale, item repaints and the focus hand-back away from that window.
void detach_panel(Panel* panel, HWND hwnd) {
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  // The check leaves the panel alone if it already refers to a different window.
  if (panel->hwnd == hwnd) panel->hwnd = nullptr;
  if (g_focus_panel == panel) g_focus_panel = nullptr;
}

// The mouse buttons, moves and wheel, in UI units; false for other messages.
bool on_pointer_message(Panel* panel, UINT message, WPARAM wparam, LPARAM lparam) {
  // Computed up front for whatever message arrives, but used only where lparam holds client
  // coordinates. The wheel message carries screen coordinates and WM_CAPTURECHANGED a window
  // handle, so those two cases take the raw lparam.
  const POINT p = ui_point(lparam);
  switch (message) {
    case WM_MOUSEMOVE: panel_mouse_move(panel, p.x, p.y); return true;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second press arrives as a double-click message instead of a button-down,
    // so both have to count as a press.
    case WM_LBUTTONDBLCLK: panel_left_press(panel, p.x, p.y, message == WM_LBUTTONDBLCLK); return true;
    case WM_LBUTTONUP: panel_left_release(panel, p.x, p.y); return true;
    case WM_RBUTTONDOWN:
    case WM_CONTEXTMENU: return true;  // no context menu: the right button acts on release
    case WM_RBUTTONUP: panel_right_release(panel, p.x, p.y); return true;
    case WM_MBUTTONUP: panel_middle_release(panel, p.x, p.y); return true;
    case WM_MOUSEWHEEL: panel_wheel(panel, wparam, lparam); return true;
    case WM_CAPTURECHANGED: panel_capture_lost(panel, reinterpret_cast<HWND>(lparam)); return true;
    default: return false;
  }
}

// Notifications and drops are the parent's business.
bool goes_to_parent(UINT message) {
  return message == WM_COMMAND || message == WM_NOTIFY || message == WM_HSCROLL || message == WM_VSCROLL ||
         message == WM_DROPFILES;
}

// Messages pass through in stages: attaching, pointer input, forwarding to the parent, then the
// panel's own cases. A case that returns has consumed the message; one that breaks goes on to the
// default procedure.
LRESULT CALLBACK panel_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) return attach_panel(hwnd, message, wparam, lparam);
  Panel* panel = panel_of(hwnd);
  if (!panel) return DefWindowProcA(hwnd, message, wparam, lparam);
  if (on_pointer_message(panel, message, wparam, lparam)) return 0;
  if (goes_to_parent(message)) return SendMessageA(GetParent(hwnd), message, wparam, lparam);

  switch (message) {
    case WM_DESTROY: release_window_parts(panel, hwnd); return 0;
    // Breaks rather than returns, since the default procedure still has to finish off the window.
    case WM_NCDESTROY: detach_panel(panel, hwnd); break;
    case WM_SETFOCUS: on_set_focus(panel); return 0;
    // The focus index is kept so that it can be restored later; the repaint finds the window
    // without focus and drops the focus look.
    case WM_KILLFOCUS: panel_invalidate_item(panel, panel->focus_item); return 0;
    case WM_PAINT: panel_paint(panel); return 0;
    // Reports the background as erased, which avoids a flash before the back buffer is copied over
    // it.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      // Only the panel's own client area is handled; other hits keep the default cursor.
      if (LOWORD(lparam) == HTCLIENT && reinterpret_cast<HWND>(wparam) == hwnd) {
        set_panel_cursor(panel);
        return 1;
      }
      break;
    case WM_KEYDOWN:
      if (panel_key_down(panel, static_cast<int>(wparam))) return 0;
      break;
    case WM_TIMER:
      if (wparam == kHoverTimer) {
        panel_hover_poll(panel);
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

void register_class() {
  if (g_class_registered) return;
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = panel_window_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kClassName;
  // The flag is set only on success, so a failed registration is tried again with the next panel.
  if (RegisterClassA(&wc)) g_class_registered = true;
}

// Adding a panel twice has no effect, so one Panel can be created again. Entries stay after the
// window is gone and toolkit_set_scale still reads them, so a Panel must remain in memory as long
// as the scale may change. Once the table is full, further panels are not recorded and do not
// follow scale changes.
void registry_add(Panel* panel) {
  for (int i = 0; i < g_registry_count; ++i) {
    if (g_registry[i] == panel) return;
  }
  if (g_registry_count < kPanelRegistrySize) g_registry[g_registry_count++] = panel;
}

}  // namespace

bool toolkit_keyboard_navigation() { return g_keyboard_navigation; }

int toolkit_scale() { return g_scale; }

Panel* toolkit_last_focus_panel() { return g_focus_panel; }

void panel_notify(Panel* panel, int index, int code) {
  if (panel->notify) panel->notify(panel, index, code);
}

// Empties the item table, so items are added after this call. Fields not assigned here, such as
// framed, focus_cue and paint_custom, keep the caller's values, and fine_key is read, so the Panel
// must be initialised beforehand.
HWND panel_create(Panel* panel, HWND parent, int control_id, int x, int y, int width, int height, PanelNotify notify) {
  register_class();
  // These fields are set before the window exists because its procedure already uses the panel
  // during CreateWindowExA.
  panel->focus_item = -1;
  panel->pressed_item = -1;
  panel->hover_item = -1;
  panel->notify = notify;
  panel->item_count = 0;
  panel->background_colour = 3;
  panel->back_buffer = nullptr;
  if (panel->fine_key == 0) panel->fine_key = VK_SHIFT;
  // Kept in UI units, so a scale change recomputes the window from exact numbers rather than from
  // already scaled ones.
  panel->position = PanelRect{x, y, x + width, y + height};
  int s = toolkit_scale();
  HWND hwnd = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x * s, y * s, width * s,
                              height * s, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)),
                              GetModuleHandleA(nullptr), panel);
  panel->hwnd = hwnd;
  registry_add(panel);
  return hwnd;
}

void toolkit_set_scale(int n) {
  if (n < 1) n = 1;
  if (n == g_scale) return;
  // Stored before the windows move, because the messages and repaints this causes read
  // toolkit_scale.
  g_scale = n;
  for (int i = 0; i < g_registry_count; ++i) {
    Panel* panel = g_registry[i];
    // Skips panels whose window has been destroyed, or was not created; they pick up the new scale
    // in panel_create.
    if (!panel->hwnd) continue;
    const PanelRect& p = panel->position;
    // A panel at 10, 20 that is 100 by 40 units moves to 20, 40 and becomes 200 by 80 pixels when
    // n is 2.
    MoveWindow(panel->hwnd, p.left * n, p.top * n, (p.right - p.left) * n, (p.bottom - p.top) * n, TRUE);
    InvalidateRect(panel->hwnd, nullptr, FALSE);
  }
}

void toolkit_set_keyboard_navigation(bool on) { g_keyboard_navigation = on; }

void toolkit_set_pixel_cursors(bool on) { cursors_set_pixel(on); }

CursorShape panel_item_cursor(const PanelItem* item) {
  if (item == nullptr) return CursorShape::Arrow;
  // A handle gets the hand, although it is dragged sideways like a slider.
  return item->type == ItemSlider ? CursorShape::SizeWe : CursorShape::Hand;
}

void toolkit_shutdown() {
  font_release();
  palette_release();
}
