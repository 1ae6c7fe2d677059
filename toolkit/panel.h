#pragma once
// Toolkit panels: borderless child windows ("twPanel") holding a table of items,
// all geometry in unscaled UI units.
#include <windows.h>

#include <cstdint>

enum ItemType : int32_t {
  ItemHeader = 1,
  ItemSlider = 2,
  ItemCheckbox = 3,
  ItemButton = 4,
  ItemSeparator = 6,
  ItemCustom = 7,  // drawn by the panel's paint_custom; never takes input
  ItemHandle = 8,  // a marker on a track (its content): input as a slider's, dragged sideways only
  ItemText = 9,    // a line of a readout: caption on the left, value text on the right; never takes input
};

enum ItemFlags : uint32_t {
  ItemChecked = 0x2,
  ItemDisabled = 0x4,
  ItemCentreFill = 0x8,
  ItemUnderline = 0x100,
  ItemPlayGlyph = 0x1000,
  ItemStopGlyph = 0x2000,
  // Header: pressed and released like a button (NotifyActivate), and hovered
  // (NotifyHover); never focused, so the keys and the focus order stay the same.
  ItemClickable = 0x4000,
  ItemEtched = 0x100000,
};

enum NotifyCode : int32_t {
  NotifyChange = 0,
  NotifyCommit = 1,
  NotifyActivate = 2,
  NotifyRightClick = 3,
  NotifyDoubleClick = 5,
  NotifyHover = 7,
};

struct PanelRect {
  int32_t left, top, right, bottom;
};

struct PanelItem {
  int32_t type;
  int32_t id;
  uint32_t flags;
  PanelRect bounds;
  PanelRect content;
  char label[32];
  char value_text[32];
  int32_t value;
  int32_t min;
  int32_t max;
  int32_t default_value;
  int32_t step;
  COLORREF swatch_colour;
};

constexpr int kPanelMaxItems = 128;
constexpr int kPanelRegistrySize = 32;

struct Panel;
using PanelNotify = void (*)(Panel* panel, int index, int code);
// Draws an ItemCustom in UI units on the panel's back buffer.
using PanelPaint = void (*)(const Panel* panel, int index, HDC dc);

struct Panel {
  HWND hwnd;
  PanelItem items[kPanelMaxItems];
  int32_t item_count;
  int32_t hover_item;
  int32_t pressed_item;
  int32_t focus_item;
  int32_t drag_anchor_x, drag_anchor_y;
  int32_t drag_anchor_value;
  bool drag_fine;
  bool pressed_inside;
  bool hover_timer_running;
  bool focus_cue;
  int32_t fine_key;
  int32_t background_colour;
  PanelNotify notify;
  HBITMAP back_buffer;
  int32_t back_buffer_width, back_buffer_height;
  bool framed;
  PanelRect position;
  PanelPaint paint_custom;
};

// Items.
int panel_add_item(Panel* panel, int type, int id, int left, int top, int right, int bottom, const char* text);
void panel_set_item_content(Panel* panel, int index, int left, int top, int right, int bottom);
void panel_set_item_range(Panel* panel, int index, int min, int max, int default_value, int step);
bool panel_set_item_value_text(Panel* panel, int index, const char* text);
bool panel_set_item_flags(Panel* panel, int index, uint32_t mask, bool on);
void panel_set_item_value(Panel* panel, int index, int value);
void panel_invalidate_item(Panel* panel, int index);
bool item_is_interactive(const PanelItem* item);
bool item_is_focusable(const PanelItem* item);
// Topmost interactive item whose bounds hold the point (UI units), -1 for none; a
// handle is hit on its grip strip only.
int panel_hit_test(const Panel* panel, int x, int y);
// Buttons and clickable headers: pressed, held and released.
bool item_pushes(const PanelItem* item);
// Sliders and handles: values that drags, the wheel and the keys move.
bool item_moves_like_slider(const PanelItem* item);
// The column of a handle's marker on its track: min at the track's left column,
// max at its right one.
int handle_x(const PanelItem* item);
// Where a handle is grabbed: the marker's column and kHandleGrip columns to each side.
constexpr int kHandleGrip = 2;
PanelRect handle_strip(const PanelItem* item);

// Window and toolkit-wide settings.
HWND panel_create(Panel* panel, HWND parent, int control_id, int x, int y, int width, int height, PanelNotify notify);
int toolkit_scale();
void toolkit_set_scale(int n);
void toolkit_set_keyboard_navigation(bool on);
void toolkit_set_pixel_cursors(bool on);
void toolkit_shutdown();
// The panel that took the keyboard focus last (none once its window is gone): a
// window that gets the focus back from a dialog hands it on to this panel.
Panel* toolkit_last_focus_panel();

// Message-loop hook: sends a wheel message to the panel under the pointer.
bool toolkit_route_wheel(const MSG* message);
