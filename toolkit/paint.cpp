// Panel painting: everything is drawn at 1:1 in UI units into the back buffer, and
// only the update rectangle is copied out, enlarged by the UI scale.
#include "draw/bitmap_font.h"
#include "draw/palette.h"
#include "draw/primitives.h"
#include "toolkit/panel_internal.h"

namespace {

// Palette indexes of the painters.
enum : int {
  kEtchDark = 1,
  kEtchLight = 2,
  kPanelGrey = 3,
  kCaption = 5,
  kText = 6,
  kDisabledText = 8,
  kHighlight = 10,
  kHeaderFill = 12,
  kHeaderLine = 13,
  kFocusFrame = 15,
  kBox = 18,
  kCheckMark = 20,
  kAccent = 23,
  kPlainSeparator = 24,
  kBevelLight = 27,
  kShade = 28,
  kOutline = 29,
  kHotBox = 30,
  kKnob = 31,
  kHotKnob = 32,
};

// How an item looks at this moment, worked out afresh for each paint from the panel's hover, press
// and focus indexes.
struct ItemState {
  // Under the pointer, with no other item being pressed.
  bool hot;
  // Needs the focus cue, the focus index and the window's keyboard focus together.
  bool focus_shown;
  // Wider than hot: it also covers a pressed item the pointer has left and an item with visible
  // focus.
  bool highlighted;
  bool enabled;
};

ItemState item_state(const Panel* panel, int i, bool has_focus) {
  const PanelItem& item = panel->items[i];
  ItemState st;
  // While one item is held, the others do not light up as the pointer passes over them.
  st.hot = panel->hover_item == i && (panel->pressed_item == -1 || panel->pressed_item == i);
  st.focus_shown = panel->focus_cue && panel->focus_item == i && has_focus;
  st.highlighted = panel->pressed_item == i || (panel->hover_item == i && panel->pressed_item == -1) || st.focus_shown;
  st.enabled = (item.flags & ItemDisabled) == 0;
  return st;
}

int trunc_div(int a, int b) { return a / b; }  // C++ division already rounds towards zero

// Centres n pixels between a and e, giving an odd spare pixel to the near side: 9 pixels in 0 to
// 20 start at (20 - 9 + 1) / 2 = 6, leaving 6 before and 5 after.
int centre(int a, int e, int n) { return a + trunc_div(e - a - n + 1, 2); }

RECT to_rect(const PanelRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// Text takes the position where its letters start; the glyph cell begins v rows higher.
void text_at(HDC dc, int x, int letters_y, const char* text, int index, int align) {
  draw_text(dc, x, letters_y - font_cap_top(), text, palette_colour(index), align);
}

// The layout is based on a row 18 units high, where the letters start 5 below the top; half the
// height difference shifts them. A height of 14 gives 5 - 2 = 3 and a height of 22 gives 5 + 2 =
// 7. Truncation towards zero makes a difference of one unit shift nothing.
int caption_line(const PanelItem& item) {
  int h = item.bounds.bottom - item.bounds.top;
  return item.bounds.top + 5 - trunc_div(18 - h, 2);
}

void paint_header(HDC dc, const PanelItem& item, const ItemState& st) {
  const PanelRect& b = item.bounds;
  const PanelRect& c = item.content;
  bool checked = (item.flags & ItemChecked) != 0;
  if (checked) {
    fill_rect(dc, b.left, b.top, b.right, b.bottom, kHeaderFill);
    if (item.flags & ItemUnderline) {
      fill_rect(dc, b.left, b.bottom - 1, b.right, b.bottom, kHeaderLine);
    } else {
      RECT r = to_rect(b);
      frame_rect(dc, &r, kHeaderLine);
    }
  }
  // The same 18-unit correction as in caption_line, but applied to the content's top, while the
  // height comes from the bounds.
  int k = trunc_div(18 - (b.bottom - b.top), 2);
  // The swatch carries its own RGB colour, so it bypasses the palette indexes used by the other
  // fills here.
  fill_rect_rgb(dc, c.left, c.top - k + 4, c.left + 8, c.top - k + 14, item.swatch_colour);
  // A clickable header shows that it is one by its caption, while hovered or pressed.
  const bool lit = (item.flags & ItemClickable) && st.enabled && st.highlighted;
  text_at(dc, c.left + 13, c.top - k + 6, item.label, lit ? kAccent : kText, TA_LEFT);
  if (item.value_text[0] != '\0') {
    text_at(dc, c.right, c.top - k + 6, item.value_text, checked ? kText : kDisabledText, TA_RIGHT);
  }
}

// round(a / d) with halves rounding up, for d > 0.
int64_t round_half_up(int64_t a, int64_t d) { return floor_div(2 * a + d, 2 * d); }

// Draws from back to front: highlight, focus frame, texts, groove, accent fill, then the knob,
// which covers the end of the fill.
void paint_slider(HDC dc, const Panel* panel, int i, const ItemState& st) {
  const PanelItem& item = panel->items[i];
  const PanelRect& b = item.bounds;
  const int cl = item.content.left, ct = item.content.top, cr = item.content.right;
  if (st.enabled && st.highlighted) fill_rect(dc, b.left, b.top, b.right, b.bottom, kHighlight);
  if (st.enabled && st.focus_shown) {
    RECT r = to_rect(b);
    frame_rect(dc, &r, kFocusFrame);
  }
  text_at(dc, cl, ct + 4, item.label, st.enabled ? kCaption : kDisabledText, TA_LEFT);
  text_at(dc, cr, ct + 4, item.value_text, st.enabled ? kText : kDisabledText, TA_RIGHT);

  const int g = ct + 15;
  fill_rect(dc, cl, g, cr, g + 1, kShade);
  fill_rect(dc, cl, g + 1, cr, g + 2, kBevelLight);

  // Without a usable range the knob rests at the left end.
  int kx = cl;
  int64_t span = static_cast<int64_t>(item.max) - item.min;
  if (span > 0) {
    int64_t v = item.value;
    if (v < item.min) v = item.min;
    if (v > item.max) v = item.max;
    // The knob is 5 columns wide, so its left edge travels from cl to cr - 5. With cl = 10, cr =
    // 115 and a range of -12 to 12, value 0 gives 12 * 100 / 24 = 50 and the knob starts at 60.
    kx = cl + static_cast<int>(round_half_up((v - item.min) * (cr - 5 - cl), span));
  }

  if (st.enabled) {
    // The fill runs between an origin and the knob's middle column. In the example above, the
    // centred origin is (10 + 115 - 5) / 2 + 2 = 62 and the knob's middle is 60 + 2 = 62, so value
    // 0 shows no fill.
    int s = (item.flags & ItemCentreFill) ? trunc_div(cl + cr - 5, 2) + 2 : cl;
    int e = kx + 2;
    // Below the centre the knob lies left of the origin, so the ends are swapped to keep left
    // before right.
    if (s != e) fill_rect(dc, s < e ? s : e, g, s > e ? s : e, g + 2, kAccent);
  }

  // Disabled outranks pressed, and pressed outranks highlighted.
  int fill = !st.enabled ? kPanelGrey : panel->pressed_item == i ? kAccent : st.highlighted ? kHotKnob : kKnob;
  fill_rect(dc, kx, ct + 12, kx + 5, ct + 20, fill);
  RECT knob{kx, ct + 12, kx + 5, ct + 20};
  frame_rect(dc, &knob, st.enabled ? kOutline : kShade);
  // A one-unit shadow to the right and below, offset by one so the knob seems to stand above the
  // groove.
  fill_rect(dc, kx + 5, ct + 13, kx + 6, ct + 21, kShade);
  fill_rect(dc, kx + 1, ct + 20, kx + 6, ct + 21, kShade);
}

void paint_checkbox(HDC dc, const PanelItem& item, const ItemState& st) {
  const PanelRect& b = item.bounds;
  int l = b.left;
  // The box is 11 units high but is placed as if it were 10: in an 18-unit row it starts 4 down,
  // leaving 4 rows above and 3 below.
  int y0 = b.top + trunc_div(b.bottom - b.top - 10, 2);
  RECT box{l, y0, l + 11, y0 + 11};
  // Uses hot rather than highlighted, so keyboard focus alone does not tint the box; the frame
  // drawn after the inset edge shows it instead.
  fill_rect(dc, box.left, box.top, box.right, box.bottom, st.enabled && st.hot ? kHotBox : kBox);
  draw_inset_box(dc, &box);
  if (st.focus_shown) frame_rect(dc, &box, kFocusFrame);
  // The mark is 5 by 5, with 3 units of margin on each side of the 11-unit box.
  if (item.flags & ItemChecked) fill_rect(dc, l + 3, y0 + 3, l + 8, y0 + 8, st.enabled ? kCheckMark : kDisabledText);
  text_at(dc, item.content.left + 13, caption_line(item), item.label, st.enabled ? kText : kDisabledText, TA_LEFT);
}

// Column heights of the play triangle.
constexpr int kPlayColumns[9] = {10, 10, 8, 8, 6, 6, 4, 4, 2};

void paint_button(HDC dc, const Panel* panel, int i, const ItemState& st) {
  const PanelItem& item = panel->items[i];
  const PanelRect& b = item.bounds;
  // A checked button stays down. A pressed one is down only while the pointer is inside, so
  // dragging off raises it again although it is still the pressed item.
  bool down = (item.flags & ItemChecked) || (panel->pressed_item == i && panel->pressed_inside);
  fill_rect(dc, b.left, b.top, b.right, b.bottom, down || (st.enabled && st.hot) ? kHighlight : kPanelGrey);
  RECT r = to_rect(b);
  if (down) {
    draw_sunken_bevel(dc, &r);
  } else {
    draw_raised_bevel(dc, &r);
  }
  if (st.focus_shown) frame_rect(dc, &r, kFocusFrame);

  int colour = st.enabled ? kText : kDisabledText;
  // The face moves one unit right and down along with the sunken bevel.
  int d = down ? 1 : 0;
  // A glyph replaces the label, and the play glyph wins if both glyph flags are set.
  if (item.flags & ItemPlayGlyph) {
    int x0 = centre(b.left, b.right, 9) + d;
    int y0 = centre(b.top, b.bottom, 10) + d;
    for (int j = 0; j < 9; ++j) {
      int h = kPlayColumns[j];
      // Centres the column in the 10-unit glyph height: a column of 8 starts one row down, the
      // last one of 2 starts four rows down.
      int top = y0 + trunc_div(10 - h, 2);
      fill_rect(dc, x0 + j, top, x0 + j + 1, top + h, colour);
    }
  } else if (item.flags & ItemStopGlyph) {
    int x0 = centre(b.left, b.right, 8) + d;
    int y0 = centre(b.top, b.bottom, 8) + d;
    fill_rect(dc, x0, y0, x0 + 8, y0 + 8, colour);
  } else {
    int w = text_width(item.label);
    // Unlike centre, a spare pixel falls on the right here. A label wider than the button gets a
    // negative offset and sticks out on both sides.
    int x = b.left + trunc_div(b.right - b.left - w, 2) + d;
    text_at(dc, x, caption_line(item) + d, item.label, colour, TA_LEFT);
  }
}

void paint_separator(HDC dc, const PanelItem& item) {
  const PanelRect& b = item.bounds;
  if (!(item.flags & ItemEtched)) {
    fill_rect(dc, b.left, b.top, b.right, b.bottom, kPlainSeparator);
  } else if (b.right - b.left > b.bottom - b.top) {
    fill_rect(dc, b.left, b.top, b.right, b.top + 1, kEtchDark);
    fill_rect(dc, b.left, b.top + 1, b.right, b.bottom, kEtchLight);
  } else {
    fill_rect(dc, b.left, b.top, b.left + 1, b.bottom, kEtchDark);
    fill_rect(dc, b.left + 1, b.top, b.right, b.bottom, kEtchLight);
  }
}

// A readout line: the caption as a slider's, the value as its value text.
void paint_text_line(HDC dc, const PanelItem& item, const ItemState& st) {
  const int y = item.content.top + trunc_div(item.content.bottom - item.content.top - 7, 2);
  text_at(dc, item.content.left, y, item.label, st.enabled ? kCaption : kDisabledText, TA_LEFT);
  text_at(dc, item.content.right, y, item.value_text, st.enabled ? kText : kDisabledText, TA_RIGHT);
}

// A line down the track with a grip at its top: a handle whose value is its
// track's minimum (a start) grips to the right, any other to the left, so two
// handles on one column stay apart.
void paint_handle(HDC dc, const PanelItem& item, const ItemState& st) {
  const PanelRect& c = item.content;
  const int x = handle_x(&item);
  const int colour = !st.enabled ? kDisabledText : st.highlighted ? kFocusFrame : kOutline;
  fill_rect(dc, x, c.top, x + 1, c.bottom, colour);
  // The side is chosen from default_value, not from the current value, so the grip does not flip
  // while the handle is dragged.
  const bool grips_right = item.default_value <= item.min;
  // Both grips are 4 wide and include the line's own column: x to x + 3, or x - 3 to x.
  const int grip_left = grips_right ? x : x - 3;
  fill_rect(dc, grip_left, c.top, grip_left + 4, c.top + 4, colour);
  // Focus adds a second grip at the bottom of the line.
  if (st.focus_shown) fill_rect(dc, grip_left, c.bottom - 4, grip_left + 4, c.bottom, colour);
}

void paint_item(HDC dc, const Panel* panel, int i, bool has_focus) {
  const PanelItem& item = panel->items[i];
  ItemState st = item_state(panel, i, has_focus);
  switch (item.type) {
    case ItemHeader: paint_header(dc, item, st); break;
    case ItemText: paint_text_line(dc, item, st); break;
    case ItemSlider: paint_slider(dc, panel, i, st); break;
    case ItemCheckbox: paint_checkbox(dc, item, st); break;
    case ItemButton: paint_button(dc, panel, i, st); break;
    case ItemSeparator: paint_separator(dc, item); break;
    case ItemCustom:
      // The callback is optional; without one a custom item leaves the background showing.
      if (panel->paint_custom) panel->paint_custom(panel, i, dc);
      break;
    case ItemHandle: paint_handle(dc, item, st); break;
    default: break;
  }
}

// Tests the same union of bounds and content that panel_invalidate_item marks, so an invalidated
// item is found again here. Edges are exclusive: an item ending at column 20 does not touch an
// update area that starts at 20.
bool item_touches(const PanelItem& item, const RECT& u) {
  const PanelRect& b = item.bounds;
  const PanelRect& c = item.content;
  int l = b.left < c.left ? b.left : c.left;
  int t = b.top < c.top ? b.top : c.top;
  int r = b.right > c.right ? b.right : c.right;
  int bt = b.bottom > c.bottom ? b.bottom : c.bottom;
  return l < u.right && r > u.left && t < u.bottom && bt > u.top;
}

// The smallest rectangle of whole UI units that covers a device rectangle.
RECT covering_ui_rect(const RECT& device, int s) {
  // The near edges round down and the far ones up. At scale 2, device columns 3 to 7 become units
  // 1 to 4, which cover device columns 2 to 8.
  return RECT{static_cast<LONG>(floor_div(device.left, s)), static_cast<LONG>(floor_div(device.top, s)),
              static_cast<LONG>(ceil_div(device.right, s)), static_cast<LONG>(ceil_div(device.bottom, s))};
}

// Keeps the back buffer while it is large enough; a grown panel gets a new one.
bool ensure_back_buffer(Panel* panel, HDC window_dc, int width, int height) {
  if (panel->back_buffer && panel->back_buffer_width >= width && panel->back_buffer_height >= height) return true;
  // Deleting is possible because panel_paint deselects the bitmap before it returns; GDI does not
  // delete a bitmap that is still selected into a DC.
  if (panel->back_buffer) DeleteObject(panel->back_buffer);
  panel->back_buffer = CreateCompatibleBitmap(window_dc, width, height);
  // After a failed creation the size is zeroed along with the handle, so the next paint tries
  // again.
  panel->back_buffer_width = panel->back_buffer ? width : 0;
  panel->back_buffer_height = panel->back_buffer ? height : 0;
  return panel->back_buffer != nullptr;
}

void paint_frame(HDC dc, int width, int height) {
  fill_rect(dc, 0, height - 1, width, height, kShade);
  fill_rect(dc, width - 1, 0, width, height, kShade);
  // The light edges go last, so they own the top right and bottom left corners and the shade keeps
  // only the bottom right one.
  fill_rect(dc, 0, 0, width, 1, kBevelLight);
  fill_rect(dc, 0, 0, 1, height, kBevelLight);
}

}  // namespace

void panel_paint(Panel* panel) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(panel->hwnd, &ps);
  if (!dc) return;
  const int s = toolkit_scale();
  RECT client_device;
  GetClientRect(panel->hwnd, &client_device);
  RECT client = covering_ui_rect(client_device, s);
  int width = client.right - client.left;
  int height = client.bottom - client.top;
  RECT u = covering_ui_rect(ps.rcPaint, s);
  HDC mem = nullptr;
  // The size tests come first, so no bitmap is requested for an empty client or update area.
  if (width > 0 && height > 0 && u.right > u.left && u.bottom > u.top && ensure_back_buffer(panel, dc, width, height)) {
    mem = CreateCompatibleDC(dc);
  }
  if (mem) {
    HGDIOBJ old_bitmap = SelectObject(mem, panel->back_buffer);
    HFONT font = gui_font();
    HGDIOBJ old_font = font ? SelectObject(mem, font) : nullptr;
    // Focus is only ever shown with the cue set; skip the window-system query otherwise.
    bool has_focus = panel->focus_cue && GetFocus() == panel->hwnd;

    // Only the update area is cleared. Items may draw past it in the buffer, but those pixels are
    // not copied now and are cleared when a later update covers them.
    fill_rect(mem, u.left, u.top, u.right, u.bottom, panel->background_colour);
    // Items are painted in table order, so a later one covers an earlier one where they overlap.
    for (int i = 0; i < panel->item_count; ++i) {
      if (item_touches(panel->items[i], u)) paint_item(mem, panel, i, has_focus);
    }
    // The frame comes after the items so that they cannot cover the panel's edge.
    if (panel->framed) paint_frame(mem, width, height);

    int w = u.right - u.left, h = u.bottom - u.top;
    if (s == 1) {
      BitBlt(dc, u.left, u.top, w, h, mem, u.left, u.top, SRCCOPY);
    } else {
      // Enlarging in this mode repeats pixels without blending, which keeps the text and one-unit
      // lines sharp.
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchBlt(dc, u.left * s, u.top * s, w * s, h * s, mem, u.left, u.top, w, h, SRCCOPY);
    }
    if (old_font) SelectObject(mem, old_font);
    // The back buffer outlives this DC, so it has to be deselected before the DC is deleted.
    SelectObject(mem, old_bitmap);
    DeleteDC(mem);
  }
  // Reached even when no buffer could be made: EndPaint must match BeginPaint.
  EndPaint(panel->hwnd, &ps);
}
