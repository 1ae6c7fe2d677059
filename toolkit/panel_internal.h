#pragma once
// Shared between the toolkit's own files: toolkit-wide settings, the painter and the
// input handlers that the panel window procedure calls.
#include "toolkit/panel.h"

#include <cstdint>

#include "draw/cursors.h"

bool toolkit_keyboard_navigation();

// Device coordinates can be negative (a drag past the panel's edge), so UI units come
// from floor division, not truncation.
inline int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
inline int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

void panel_notify(Panel* panel, int index, int code);
// panel_set_item_value for a value that may lie outside the 32-bit range.
void panel_set_item_value_wide(Panel* panel, int index, int64_t value);

void panel_paint(Panel* panel);

// The pointer's shape over an item: resize over a slider, the hand over anything
// else, the arrow over no item.
CursorShape panel_item_cursor(const PanelItem* item);

// Input handlers; pointer positions in UI units.
void panel_mouse_move(Panel* panel, int x, int y);
void panel_left_press(Panel* panel, int x, int y, bool double_click);
void panel_left_release(Panel* panel, int x, int y);
void panel_capture_lost(Panel* panel, HWND new_capture);
void panel_right_release(Panel* panel, int x, int y);
void panel_middle_release(Panel* panel, int x, int y);
void panel_wheel(Panel* panel, WPARAM wparam, LPARAM lparam);
bool panel_key_down(Panel* panel, int key);  // false: declined, default processing
void panel_hover_poll(Panel* panel);
