// Panel input: hit testing, hover tracking, presses and slider drags, the wheel, keys
// and focus movement, and the message-loop hook that routes the wheel.
#include <cstring>

#include "toolkit/panel_internal.h"

namespace {

// SetTimer and KillTimer have to use the same id, or the poll would go on after the hover ends.
constexpr UINT_PTR kHoverTimer = 1;
constexpr UINT kHoverInterval = 100;

// The right and bottom edges are outside, so items that share an edge never both claim a point:
// with 0 to 40, x = 39 is in and x = 40 is out.
bool contains(const PanelRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The thread's key state, as of the message being handled.
bool fine_key_down(const Panel* panel) { return (GetKeyState(panel->fine_key) & 0x8000) != 0; }

// Without the test for null, a panel with no window would seem to hold the capture whenever nobody
// does, since GetCapture then returns null too.
bool holds_capture(const Panel* panel) { return panel->hwnd && GetCapture() == panel->hwnd; }

// Reports changes only, so moving within one item sends nothing; -1 means no item and is reported
// as well. The timer starts with the first item hovered and runs on across items until
// panel_hover_poll stops it.
void set_hover(Panel* panel, int n) {
  if (n == panel->hover_item) return;
  int old = panel->hover_item;
  panel->hover_item = n;
  panel_invalidate_item(panel, old);
  panel_invalidate_item(panel, n);
  panel_notify(panel, n, NotifyHover);
  if (n >= 0 && !panel->hover_timer_running && panel->hwnd) {
    SetTimer(panel->hwnd, kHoverTimer, kHoverInterval, nullptr);
    panel->hover_timer_running = true;
  }
}

void set_focus_item(Panel* panel, int i) {
  int old = panel->focus_item;
  panel->focus_item = i;
  panel_invalidate_item(panel, old);
  panel_invalidate_item(panel, i);
}

// Tries each item once, wrapping round, and ends with the starting one, so a lone focusable item
// keeps the focus. If none is focusable, nothing changes.
void move_focus(Panel* panel, int dir) {
  int n = panel->item_count;
  if (n <= 0) return;
  int s = panel->focus_item;
  if (s < 0 || s >= n) s = dir > 0 ? n - 1 : 0;  // so that the first candidate is 0 or n - 1
  for (int k = 1; k <= n; ++k) {
    // The second modulo is needed because % keeps the sign: with 3 items, going back from 0 gives
    // -1, then 2.
    int c = ((s + k * dir) % n + n) % n;
    if (item_is_focusable(&panel->items[c])) {
      set_focus_item(panel, c);
      return;
    }
  }
}

void drag_step(Panel* panel, int x, int y) {
  int i = panel->pressed_item;
  PanelItem& item = panel->items[i];
  bool fine = fine_key_down(panel);
  // Pressing or letting go of the fine key moves the anchor to the current point and value.
  // Otherwise the whole distance dragged so far would be counted at the new rate and the value
  // would jump.
  if (fine != panel->drag_fine) {
    panel->drag_fine = fine;
    panel->drag_anchor_x = x;
    panel->drag_anchor_y = y;
    panel->drag_anchor_value = item.value;
  }
  // A slider follows right and up; a handle only the sideways motion along its track.
  const int64_t rise = item.type == ItemHandle ? 0 : static_cast<int64_t>(y) - panel->drag_anchor_y;
  int64_t d = (static_cast<int64_t>(x) - panel->drag_anchor_x) - rise;
  int64_t length = static_cast<int64_t>(item.content.right) - item.content.left;
  // Keeps the division below valid for an item with an empty content rectangle.
  if (length < 1) length = 1;
  int64_t divisor = fine ? 4 * length : length;
  int64_t a = (static_cast<int64_t>(item.max) - item.min) * d;
  // Rounds to the nearest whole step, halves upwards. With a range of 100 and a length of 50,
  // moving 3 units gives 6; in fine mode the exact 1.5 becomes 2, and -1.5 becomes -1.
  int64_t change = floor_div(2 * a + divisor, 2 * divisor);
  // The value is worked out from the anchor each time, not from the last step, so rounding errors
  // do not add up during a drag.
  panel_set_item_value_wide(panel, i, panel->drag_anchor_value + change);
}

// Moves a slider to a new value and, if it moved, ends the interaction there.
void step_slider(Panel* panel, int i, int64_t value) {
  int32_t before = panel->items[i].value;
  panel_set_item_value_wide(panel, i, value);
  // Compared after the setter has run, so a request that leaves the value as it was sends no
  // commit.
  if (panel->items[i].value != before) panel_notify(panel, i, NotifyCommit);
}

void reset_slider(Panel* panel, int i) { step_slider(panel, i, panel->items[i].default_value); }

}  // namespace

// Searches from the last item to the first, so where items overlap the one added later wins. A
// handle is hit on its strip, not on its bounds. Returns -1 when nothing interactive is there.
int panel_hit_test(const Panel* panel, int x, int y) {
  for (int i = panel->item_count - 1; i >= 0; --i) {
    const PanelItem* item = &panel->items[i];
    if (!item_is_interactive(item)) continue;
    if (contains(item->type == ItemHandle ? handle_strip(item) : item->bounds, x, y)) return i;
  }
  return -1;
}

void panel_mouse_move(Panel* panel, int x, int y) {
  // While an item is pressed and the panel holds the capture, the hover stays as it is and moves
  // go to the pressed item. If the capture is gone, moves are plain hovering again.
  if (panel->pressed_item < 0 || !holds_capture(panel)) {
    set_hover(panel, panel_hit_test(panel, x, y));
    return;
  }
  int i = panel->pressed_item;
  PanelItem& item = panel->items[i];
  if (item_moves_like_slider(&item)) {
    drag_step(panel, x, y);
  } else if (item_pushes(&item)) {
    bool inside = contains(item.bounds, x, y);
    if (inside != panel->pressed_inside) {
      panel->pressed_inside = inside;
      panel_invalidate_item(panel, i);
    }
  }
}

void panel_left_press(Panel* panel, int x, int y, bool double_click) {
  int i = panel_hit_test(panel, x, y);
  if (panel->focus_cue) {
    panel->focus_cue = false;
    panel_invalidate_item(panel, panel->focus_item);
  }
  HWND focus = GetFocus();
  // Takes the focus unless the panel or a direct child has it. This comes before the test for an
  // item, so a click on empty space takes it too.
  if (!focus || (focus != panel->hwnd && GetParent(focus) != panel->hwnd)) SetFocus(panel->hwnd);
  if (i < 0) return;
  PanelItem& item = panel->items[i];
  // Has to follow SetFocus, which delivers WM_SETFOCUS at once and may pick a focus item of its
  // own; the item clicked must win.
  if (item_is_focusable(&item)) set_focus_item(panel, i);
  switch (item.type) {
    case ItemSlider:
    case ItemHandle:
      panel->pressed_item = i;
      panel->drag_anchor_x = x;
      panel->drag_anchor_y = y;
      panel->drag_fine = fine_key_down(panel);
      panel->drag_anchor_value = item.value;
      // With the capture, moves and the release still arrive when the pointer leaves the window
      // during the drag.
      SetCapture(panel->hwnd);
      panel_invalidate_item(panel, i);
      break;
    case ItemHeader:
    case ItemButton:
      panel->pressed_item = i;
      panel->pressed_inside = true;
      SetCapture(panel->hwnd);
      panel_invalidate_item(panel, i);
      break;
    case ItemCheckbox:
      // A checkbox acts on the press and takes no capture. The flag is flipped before the
      // notification, so the receiver sees the new state.
      item.flags ^= ItemChecked;
      panel_invalidate_item(panel, i);
      panel_notify(panel, i, NotifyActivate);
      break;
    default: break;
  }
  // Sliders, handles, headers and buttons have set pressed_item by now, so their second press
  // counts as an ordinary one. A double click on a checkbox sends NotifyActivate and then this.
  if (double_click && panel->pressed_item == -1) panel_notify(panel, i, NotifyDoubleClick);
}

void panel_left_release(Panel* panel, int x, int y) {
  int i = panel->pressed_item;
  if (i < 0) return;
  bool inside = contains(panel->items[i].bounds, x, y);
  // Cleared before ReleaseCapture, which reports the capture change at once: panel_capture_lost
  // then finds no pressed item and does not commit a second time.
  panel->pressed_item = -1;
  panel->pressed_inside = false;
  if (holds_capture(panel)) ReleaseCapture();
  panel_invalidate_item(panel, i);
  if (!item_pushes(&panel->items[i])) {
    panel_notify(panel, i, NotifyCommit);
  } else if (inside) {
    panel_notify(panel, i, NotifyActivate);
  }
}

// Ends a press that was interrupted. A slider has already taken its values during the drag, so
// they are committed; a button is let go without being activated.
void panel_capture_lost(Panel* panel, HWND new_capture) {
  int i = panel->pressed_item;
  if (i < 0 || new_capture == panel->hwnd) return;
  panel->pressed_item = -1;
  panel->pressed_inside = false;
  panel_invalidate_item(panel, i);
  if (!item_pushes(&panel->items[i])) panel_notify(panel, i, NotifyCommit);
}

void panel_right_release(Panel* panel, int x, int y) {
  int i = panel_hit_test(panel, x, y);
  if (i < 0) return;
  if (item_moves_like_slider(&panel->items[i])) {
    reset_slider(panel, i);
  } else {
    panel_notify(panel, i, NotifyRightClick);
  }
}

void panel_middle_release(Panel* panel, int x, int y) {
  int i = panel_hit_test(panel, x, y);
  if (i >= 0 && item_moves_like_slider(&panel->items[i])) reset_slider(panel, i);
}

void panel_wheel(Panel* panel, WPARAM wparam, LPARAM lparam) {
  // The words are read as signed because screen coordinates are negative on a monitor to the left
  // of or above the primary one.
  POINT p{static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
  ScreenToClient(panel->hwnd, &p);
  int s = toolkit_scale();
  // Rounds down, not towards zero: at scale 2 a client x of -1 must become -1, not 0, which would
  // count as inside the panel.
  int i = panel_hit_test(panel, static_cast<int>(floor_div(p.x, s)), static_cast<int>(floor_div(p.y, s)));
  if (i < 0 || panel->pressed_item >= 0) return;
  int notches = static_cast<int16_t>(HIWORD(wparam)) / WHEEL_DELTA;  // towards zero: half a notch is nothing
  if (item_moves_like_slider(&panel->items[i])) {
    step_slider(panel, i, panel->items[i].value + static_cast<int64_t>(notches) * panel->items[i].step);
  }
}

// Returns true when the panel has used the key. Up and Down move the focus from any item; Left and
// Right do so too, except on a slider or handle, where they change the value.
bool panel_key_down(Panel* panel, int key) {
  // Modifiers alone neither show the focus cue nor count as used; one of them may be held as the
  // fine key of a drag.
  if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) return false;
  int f = panel->focus_item;
  if (f < 0 || f >= panel->item_count || !item_is_focusable(&panel->items[f])) f = -1;
  // Saved before the cue is turned on, because Enter below depends on whether the user could
  // already see the focus.
  bool cue_was_shown = panel->focus_cue;
  if (!panel->focus_cue) {
    panel->focus_cue = true;
    panel_invalidate_item(panel, f);
  }
  if (key == VK_UP || key == VK_DOWN) {
    move_focus(panel, key == VK_UP ? -1 : 1);
    return true;
  }
  if (f < 0) {
    if (key == VK_LEFT || key == VK_HOME) {
      move_focus(panel, -1);
      return true;
    }
    if (key == VK_RIGHT || key == VK_END) {
      move_focus(panel, 1);
      return true;
    }
    return false;
  }
  PanelItem& item = panel->items[f];
  if (item_moves_like_slider(&item)) {
    int64_t v = item.value;
    int64_t step = item.step;
    switch (key) {
      case VK_LEFT: v -= step; break;
      case VK_RIGHT: v += step; break;
      case VK_PRIOR: v += 10 * step; break;
      case VK_NEXT: v -= 10 * step; break;
      case VK_HOME: v = item.min; break;
      case VK_END: v = item.max; break;
      case VK_BACK:
      case VK_DELETE: v = item.default_value; break;
      default: return false;
    }
    // The key counts as used even if the value is already at its limit and nothing changes.
    step_slider(panel, f, v);
    return true;
  }
  if (key == VK_LEFT || key == VK_RIGHT) {
    move_focus(panel, key == VK_LEFT ? -1 : 1);
    return true;
  }
  if (key == VK_RETURN) {
    if (!cue_was_shown) return false;  // the first Enter only reveals the focus
    if (item.type == ItemCheckbox) {
      item.flags ^= ItemChecked;
      panel_invalidate_item(panel, f);
    }
    panel_notify(panel, f, NotifyActivate);
    return true;
  }
  return false;
}

void panel_hover_poll(Panel* panel) {
  POINT p;
  HWND under = GetCursorPos(&p) ? WindowFromPoint(p) : nullptr;
  // A direct child under the pointer counts as inside. If the pointer position cannot be read,
  // under is null and the hover ends.
  bool inside = under && (under == panel->hwnd || GetParent(under) == panel->hwnd);
  if (inside || holds_capture(panel)) return;
  KillTimer(panel->hwnd, kHoverTimer);
  // The flag is cleared before set_hover notifies, so the record already matches the stopped timer
  // when the receiver is called. An index of -1 does not start it again.
  panel->hover_timer_running = false;
  set_hover(panel, -1);
}

// Sends the wheel to the panel under the pointer, whichever window has the focus. True means the
// message has been delivered, so the loop should not dispatch it again.
bool toolkit_route_wheel(const MSG* message) {
  if (message->message != WM_MOUSEWHEEL) return false;
  POINT p{static_cast<int16_t>(LOWORD(message->lParam)), static_cast<int16_t>(HIWORD(message->lParam))};
  HWND target = WindowFromPoint(p);
  if (!target) return false;
  // Room enough for the class name looked for; a longer name is cut to 15 characters and still
  // cannot match.
  char name[16];
  if (GetClassNameA(target, name, sizeof name) == 0) return false;
  if (std::strcmp(name, "twPanel") != 0) return false;
  // The position goes on in screen coordinates, which is what panel_wheel expects to convert.
  SendMessageA(target, WM_MOUSEWHEEL, message->wParam, message->lParam);
  return true;
}
