// The item table: adding items and changing them so that they repaint.
#include <cstring>

#include "toolkit/panel_internal.h"

namespace {

// Labels and value texts are 32-byte arrays; stopping at 31 leaves the last byte for the
// terminator.
constexpr size_t kTextMax = 31;

// Null text is stored as an empty string and longer text is cut, so dest ends up terminated in
// either case.
void copy_text(char (&dest)[32], const char* text) {
  size_t n = 0;
  if (text) {
    while (n < kTextMax && text[n] != '\0') ++n;
    std::memcpy(dest, text, n);
  }
  dest[n] = '\0';
}

}  // namespace

bool item_is_interactive(const PanelItem* item) {
  if (item->flags & ItemDisabled) return false;
  // A header takes input only with ItemClickable; without it, it is plain decoration.
  if (item->type == ItemHeader) return (item->flags & ItemClickable) != 0;
  return item->type == ItemSlider || item->type == ItemCheckbox || item->type == ItemButton || item->type == ItemHandle;
}

bool item_pushes(const PanelItem* item) {
  return item->type == ItemButton || (item->type == ItemHeader && (item->flags & ItemClickable) != 0);
}

bool item_moves_like_slider(const PanelItem* item) { return item->type == ItemSlider || item->type == ItemHandle; }

// Maps the clamped value onto the columns left to right, halves rounding up. With content from 0
// to 11 (right = 10) and a range of 0 to 100, value 25 gives (2 * 25 * 10 + 100) / 200 = 3, and
// value 24 gives 580 / 200 = 2.
int handle_x(const PanelItem* item) {
  const int left = item->content.left, right = item->content.right - 1;
  const int64_t span = static_cast<int64_t>(item->max) - item->min;
  // An empty or reversed range would divide by zero or run backwards, and a track one column wide
  // has nowhere to go.
  if (span <= 0 || right <= left) return left;
  int64_t v = item->value;
  if (v < item->min) v = item->min;
  if (v > item->max) v = item->max;
  return left + static_cast<int>(floor_div(2 * (v - item->min) * (right - left) + span, 2 * span));
}

PanelRect handle_strip(const PanelItem* item) {
  const int x = handle_x(item);
  // The right edge is exclusive, hence the extra 1: a grip of 2 around column 10 spans 8 to 13,
  // which is five columns.
  return PanelRect{x - kHandleGrip, item->content.top, x + kHandleGrip + 1, item->content.bottom};
}

bool item_is_focusable(const PanelItem* item) {
  return toolkit_keyboard_navigation() && item_is_interactive(item) && item->type != ItemHeader;
}

int panel_add_item(Panel* panel, int type, int id, int left, int top, int right, int bottom, const char* text) {
  // A full table is left untouched and the caller gets -1 instead of an index.
  if (panel->item_count >= kPanelMaxItems) return -1;
  int index = panel->item_count;
  PanelItem* item = &panel->items[index];
  *item = PanelItem{};
  item->type = type;
  item->id = id;
  item->bounds = PanelRect{left, top, right, bottom};
  // Content starts out equal to the bounds until panel_set_item_content narrows or moves it.
  item->content = item->bounds;
  copy_text(item->label, text);
  item->max = 100;
  item->step = 1;
  panel->item_count = index + 1;
  return index;
}

void panel_set_item_content(Panel* panel, int index, int left, int top, int right, int bottom) {
  panel->items[index].content = PanelRect{left, top, right, bottom};
}

void panel_set_item_range(Panel* panel, int index, int min, int max, int default_value, int step) {
  PanelItem* item = &panel->items[index];
  item->min = min;
  item->max = max;
  item->default_value = default_value;
  // The current value is not clamped here; handle_x and the slider painter clamp it when they read
  // it.
  item->step = step > 0 ? step : 1;
}

bool panel_set_item_value_text(Panel* panel, int index, const char* text) {
  PanelItem* item = &panel->items[index];
  // Compare what would be stored, so a long text that is already there in its cut
  // form does not repaint again and again.
  char cut[32];
  copy_text(cut, text);
  if (std::strcmp(cut, item->value_text) == 0) return false;
  std::memcpy(item->value_text, cut, sizeof cut);
  panel_invalidate_item(panel, index);
  return true;
}

bool panel_set_item_flags(Panel* panel, int index, uint32_t mask, bool on) {
  PanelItem* item = &panel->items[index];
  uint32_t flags = on ? (item->flags | mask) : (item->flags & ~mask);
  if (flags == item->flags) return false;
  item->flags = flags;
  // An item that no longer takes input must not stay hovered or pressed, or it would keep its
  // highlight and the capture.
  if (!item_is_interactive(item)) {
    if (panel->hover_item == index) panel->hover_item = -1;
    if (panel->pressed_item == index) {
      // Cleared before the capture goes, so the capture-lost handler sends nothing.
      panel->pressed_item = -1;
      panel->pressed_inside = false;
      if (panel->hwnd && GetCapture() == panel->hwnd) ReleaseCapture();
    }
  }
  panel_invalidate_item(panel, index);
  return true;
}

void panel_set_item_value_wide(Panel* panel, int index, int64_t value) {
  PanelItem* item = &panel->items[index];
  if (value < item->min) value = item->min;
  if (value > item->max) value = item->max;
  // Setting the value already held ends here, so a notify callback that writes the same value back
  // does not start a loop.
  if (value == item->value) return;
  item->value = static_cast<int32_t>(value);
  // The new value is stored before the callback runs, so the callback reads it from the item.
  panel_invalidate_item(panel, index);
  panel_notify(panel, index, NotifyChange);
}

void panel_set_item_value(Panel* panel, int index, int value) { panel_set_item_value_wide(panel, index, value); }

void panel_invalidate_item(Panel* panel, int index) {
  // An index of -1 is accepted, so callers can pass focus_item without checking whether there is
  // one.
  if (!panel->hwnd || index < 0 || index >= panel->item_count) return;
  const PanelItem* item = &panel->items[index];
  int s = toolkit_scale();
  RECT r;
  // The area is the union of bounds and content, since painters draw relative to both; bounds
  // alone could leave old pixels behind.
  r.left = (item->bounds.left < item->content.left ? item->bounds.left : item->content.left) * s;
  r.top = (item->bounds.top < item->content.top ? item->bounds.top : item->content.top) * s;
  r.right = (item->bounds.right > item->content.right ? item->bounds.right : item->content.right) * s;
  r.bottom = (item->bounds.bottom > item->content.bottom ? item->bounds.bottom : item->content.bottom) * s;
  // No erase is requested because painting refills the whole update area from the back buffer.
  InvalidateRect(panel->hwnd, &r, FALSE);
}
