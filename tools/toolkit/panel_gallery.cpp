// panel_gallery: paints every item kind in each of its states through real panel
// windows and real messages, and writes the result as 24-bit BMP files:
//   panel_gallery <out-dir> <scale>
// writes <out-dir>/gallery_x<scale>.bmp (kinds by row, states by column) and
// <out-dir>/main_x<scale>.bmp (the three panels of the main window, as laid out there).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "draw/bitmap_font.h"
#include "draw/palette.h"
#include "toolkit/panel.h"

namespace {

// A device-pixel canvas that the panels are copied into.
struct Canvas {
  int width = 0, height = 0;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  // Points into the bitmap's own memory, top row first, so pixel (x, y) is bits[y * width + x].
  // Valid until canvas_free deletes the bitmap.
  uint32_t* bits = nullptr;
};

// Makes a 32-bit DIB section that GDI draws on through dc and canvas_save reads through bits,
// filled with one colour so that the gaps between panels are defined. The caller releases it with
// canvas_free.
Canvas canvas_create(int width, int height, COLORREF fill) {
  Canvas c;
  c.width = width;
  c.height = height;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // A negative height makes the rows run from the top down, which the indexing in canvas_save
  // relies on.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  c.bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  c.bits = static_cast<uint32_t*>(bits);
  c.dc = CreateCompatibleDC(nullptr);
  c.old = SelectObject(c.dc, c.bitmap);
  HBRUSH brush = CreateSolidBrush(fill);
  RECT r{0, 0, width, height};
  FillRect(c.dc, &r, brush);
  DeleteObject(brush);
  return c;
}

// The bitmap must be out of the device context before it can be deleted, so the order is: old
// object back, context, bitmap.
void canvas_free(Canvas& c) {
  SelectObject(c.dc, c.old);
  DeleteDC(c.dc);
  DeleteObject(c.bitmap);
}

// Turns the canvas's 32-bit top-down pixels into a 24-bit bottom-up BMP, one row at a time.
bool canvas_save(const Canvas& c, const char* path) {
  // Finishes batched drawing, such as the BitBlt calls from snap, before bits is read directly.
  GdiFlush();
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // BMP rows are padded to a multiple of four bytes: a width of 182 gives 546 bytes of colour and
  // a stride of 548.
  int stride = (c.width * 3 + 3) & ~3;
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  fh.bfType = 0x4d42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + stride * c.height;
  ih.biSize = sizeof ih;
  ih.biWidth = c.width;
  ih.biHeight = c.height;  // bottom-up
  ih.biPlanes = 1;
  ih.biBitCount = 24;
  ih.biCompression = BI_RGB;
  std::fwrite(&fh, sizeof fh, 1, f);
  std::fwrite(&ih, sizeof ih, 1, f);
  // Starts zeroed, and the loop writes only the colour bytes, so the padding at the end of each
  // row stays zero.
  std::vector<uint8_t> row(stride);
  // The positive biHeight declares the last picture row to be first in the file, so the canvas is
  // walked from its bottom row up.
  for (int y = c.height - 1; y >= 0; --y) {
    for (int x = 0; x < c.width; ++x) {
      uint32_t p = c.bits[static_cast<size_t>(y) * c.width + x];
      // The low byte of a pixel is blue, then green, then red, which is also the byte order of a
      // 24-bit BMP.
      row[x * 3 + 0] = p & 0xff;
      row[x * 3 + 1] = (p >> 8) & 0xff;
      row[x * 3 + 2] = (p >> 16) & 0xff;
    }
    std::fwrite(row.data(), 1, stride, f);
  }
  return std::fclose(f) == 0;
}

// Copies what the panel shows on screen to the canvas at device position (x, y).
void snap(Panel& panel, Canvas& c, int x, int y) {
  // There is no message loop here to deliver WM_PAINT, so a pending repaint is forced now. Without
  // it the copy could show the panel before its last change.
  UpdateWindow(panel.hwnd);
  RECT r;
  GetClientRect(panel.hwnd, &r);
  HDC dc = GetDC(panel.hwnd);
  BitBlt(c.dc, x, y, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(panel.hwnd, dc);
}

// Takes a position in UI units and sends it in device pixels: at scale 2, (35, 10) arrives as (70,
// 20). SendMessage returns only after the panel has handled the message, so its state is settled
// for the next step.
LRESULT send_mouse(Panel& p, UINT message, int ux, int uy) {
  int s = toolkit_scale();
  return SendMessageA(p.hwnd, message, 0, MAKELPARAM(ux * s, uy * s));
}

LRESULT CALLBACK top_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// The order is the order of the columns: gallery casts the column number to State and uses the
// same number in kStateNames, so both lists must change together.
enum State { Normal, Hot, Pressed, Focused, Disabled, Dragged, StateCount };
const char* const kStateNames[StateCount] = {"normal", "hot", "pressed", "focused", "disabled", "drag / held out"};

struct Row {
  const char* what;
  int type;
  const char* label;
  // Null leaves the item without a value text.
  const char* value_text;
  // Added to the flags the item already has after panel_add_item.
  uint32_t flags;
  int height;  // panel height in UI units
};

// The interface's own items and labels.
const Row kRows[] = {
    {"header", ItemHeader, "source", "44100hz mono", ItemChecked | ItemUnderline, 21},
    {"header", ItemHeader, "dmc", "33144hz > 33144hz", 0, 21},
    {"slider", ItemSlider, "amp", "100%", 0, 26},
    {"slider", ItemSlider, "pitch", "+6.0 st", ItemCentreFill, 26},
    {"slider", ItemSlider, "bits", "7", 0, 26},
    {"checkbox", ItemCheckbox, "model output", nullptr, ItemChecked, 22},
    {"checkbox", ItemCheckbox, "bit reverse", nullptr, 0, 22},
    {"button", ItemButton, "", nullptr, ItemPlayGlyph, 24},
    {"button", ItemButton, "", nullptr, ItemStopGlyph, 24},
    {"button", ItemButton, "open", nullptr, 0, 24},
    {"button", ItemButton, "dmc", nullptr, ItemChecked, 24},
    {"separator", ItemSeparator, "", nullptr, ItemEtched, 8},
    {"separator", ItemSeparator, "", nullptr, 0, 8},
};

constexpr int kCellWidth = 174;
constexpr int kGap = 4;

// One row item inside a panel of kCellWidth x row.height, placed like the main window
// places it.
int add_row_item(Panel& p, const Row& row) {
  // Indexes p.items after the switch, so each type used in kRows needs a case that sets it.
  int i = -1;
  switch (row.type) {
    case ItemHeader:
      i = panel_add_item(&p, ItemHeader, 0, 1, 1, kCellWidth - 1, 19, row.label);
      panel_set_item_content(&p, i, 5, 1, kCellWidth - 5, 19);
      p.items[i].swatch_colour = std::strcmp(row.label, "source") == 0 ? RGB(42, 112, 84) : RGB(176, 48, 48);
      break;
    case ItemSlider: {
      int y = 3;
      // The item's bounds reach one unit beyond its content on each side, here 2 to 24 in a panel
      // 26 high.
      i = panel_add_item(&p, ItemSlider, 110, 7, y - 1, 167, y + 21, row.label);
      panel_set_item_content(&p, i, 8, y, 166, y + 20);
      if (std::strcmp(row.label, "pitch") == 0) {
        panel_set_item_range(&p, i, 0, 480, 240, 1);
        // The value and the row's text are set separately and must be kept in step by hand: 300 is
        // 60 above the default of 240 and goes with "+6.0 st", while main_window shows 240 as
        // "+0.0 st".
        p.items[i].value = 300;
      } else if (std::strcmp(row.label, "bits") == 0) {
        panel_set_item_range(&p, i, 2, 8, 7, 1);
        p.items[i].value = 7;
      } else {
        panel_set_item_range(&p, i, 0, 400, 100, 1);
        p.items[i].value = 100;
      }
      break;
    }
    case ItemCheckbox: {
      int w = text_width(row.label);
      i = panel_add_item(&p, ItemCheckbox, 119, 8, 2, 22 + w, 20, row.label);
      panel_set_item_content(&p, i, 9, 2, 22 + w, 20);
      break;
    }
    case ItemButton: {
      // A label is measured and given 14 units of room; with no label to measure, the button is 22
      // wide, as the play button of main_window is.
      int w = *row.label ? text_width(row.label) + 14 : 22;
      i = panel_add_item(&p, ItemButton, 101, 3, 3, 3 + w, 21, row.label);
      break;
    }
    case ItemSeparator: i = panel_add_item(&p, ItemSeparator, 0, 6, 3, 168, 5, ""); break;
  }
  p.items[i].flags |= row.flags;
  if (row.value_text) panel_set_item_value_text(&p, i, row.value_text);
  return i;
}

void centre_of(const PanelItem& item, int* x, int* y) {
  *x = (item.bounds.left + item.bounds.right) / 2;
  *y = (item.bounds.top + item.bounds.bottom) / 2;
}

// Brings item i into a state mostly by the messages a user's actions would cause, so the panel's
// own handling produces the look. Only Disabled is set through a flag. Normal needs nothing, as
// the panel has just been created.
void apply_state(Panel& p, int i, State state) {
  int x, y;
  centre_of(p.items[i], &x, &y);
  switch (state) {
    case Normal: break;
    case Hot: send_mouse(p, WM_MOUSEMOVE, x, y); break;
    case Pressed:
      // The pointer moves onto the item before the button goes down, as it would with a real
      // mouse.
      send_mouse(p, WM_MOUSEMOVE, x, y);
      send_mouse(p, WM_LBUTTONDOWN, x, y);
      break;
    case Focused:
      SetFocus(p.hwnd);
      SendMessageA(p.hwnd, WM_KEYDOWN, VK_UP, 1);  // the first key reveals the focus
      break;
    case Disabled: panel_set_item_flags(&p, i, ItemDisabled, true); break;
    case Dragged:
      send_mouse(p, WM_MOUSEMOVE, x, y);
      send_mouse(p, WM_LBUTTONDOWN, x, y);
      // A slider is dragged 30 units to the right, from its centre at 87 to 117, still on the
      // item. A button gets 60, which takes the pointer off it: a 22 wide one has its centre at 14
      // and its right edge at 25, and the pointer ends at 74.
      send_mouse(p, WM_MOUSEMOVE, x + (p.items[i].type == ItemButton ? 60 : 30), y);
      break;
    default: break;
  }
}

// Ends a press that apply_state left open, before the window is destroyed. The release is sent 200
// units right of the centre, beyond the 174 wide panel, so that it does not land on the item as a
// click. Letting go of the capture keeps it from reaching into the next cell.
void end_state(Panel& p, int i) {
  int x, y;
  centre_of(p.items[i], &x, &y);
  if (p.pressed_item >= 0) send_mouse(p, WM_LBUTTONUP, x + 200, y);
  ReleaseCapture();
}

// Both are used again for every cell: reset with Panel{}, given a new window, copied to the
// canvas, and the window destroyed before the next reset.
Panel g_cell;
Panel g_heading;

// Works in UI units and multiplies by s only for the canvas size and the snap positions. s must
// equal the scale given to toolkit_set_scale, or the copied panels would not fit their cells.
void gallery(HWND top, const char* path, int s) {
  int rows_height = 0;
  for (const Row& row : kRows) rows_height += row.height + kGap;
  const int heading = 21;
  // Six columns of 178 and a closing gap make 1072 units. The rows below take 276 units and 13
  // gaps, which with the heading gives a height of 357.
  int width = (StateCount * (kCellWidth + kGap) + kGap) * s;
  int height = (heading + kGap + rows_height + kGap) * s;
  Canvas c = canvas_create(width, height, palette_colour(0));

  for (int col = 0; col < StateCount; ++col) {
    g_heading = Panel{};
    panel_create(&g_heading, top, 10, 0, 0, kCellWidth, heading, nullptr);
    int i = panel_add_item(&g_heading, ItemHeader, 0, 1, 1, kCellWidth - 1, 19, kStateNames[col]);
    panel_set_item_content(&g_heading, i, 5, 1, kCellWidth - 5, 19);
    g_heading.items[i].swatch_colour = palette_colour(23);
    g_heading.items[i].flags |= ItemChecked | ItemUnderline;
    snap(g_heading, c, (kGap + col * (kCellWidth + kGap)) * s, kGap * s);
    DestroyWindow(g_heading.hwnd);
  }

  // The first row starts at 4 + 21 + 4 = 29, under the headings.
  int y = kGap + heading + kGap;
  for (const Row& row : kRows) {
    for (int col = 0; col < StateCount; ++col) {
      g_cell = Panel{};
      g_cell.framed = true;
      panel_create(&g_cell, top, 11, 0, 0, kCellWidth, row.height, nullptr);
      int i = add_row_item(g_cell, row);
      // Takes the focus away from the panel first, so that only the Focused column shows it.
      SetFocus(top);
      apply_state(g_cell, i, static_cast<State>(col));
      // The copy has to be made while the state lasts, so before end_state releases the button and
      // before the window goes.
      snap(g_cell, c, (kGap + col * (kCellWidth + kGap)) * s, y * s);
      end_state(g_cell, i);
      DestroyWindow(g_cell.hwnd);
    }
    y += row.height + kGap;
  }
  if (!canvas_save(c, path)) std::fprintf(stderr, "cannot write %s\n", path);
  canvas_free(c);
}

Panel g_toolbar, g_source, g_dmc;

// Adds a slider standing at its default value. The text is shown as given, not worked out from the
// value, so the caller must pass one that fits def.
void add_slider_row(Panel& p, int y, int id, const char* label, int min, int max, int def, bool centre,
                    const char* text) {
  // Bounds run from y - 1 to y + 21, so rows 22 apart meet without overlapping: y = 22 covers 21
  // to 43, and y = 44 begins at 43.
  int i = panel_add_item(&p, ItemSlider, id, 7, y - 1, 167, y + 21, label);
  panel_set_item_content(&p, i, 8, y, 166, y + 20);
  panel_set_item_range(&p, i, min, max, def, 1);
  p.items[i].value = def;
  if (centre) p.items[i].flags |= ItemCentreFill;
  panel_set_item_value_text(&p, i, text);
}

void add_header(Panel& p, const char* label, COLORREF swatch, const char* text) {
  int i = panel_add_item(&p, ItemHeader, 0, 1, 1, 173, 19, label);
  panel_set_item_content(&p, i, 5, 1, 169, 19);
  p.items[i].flags |= ItemChecked | ItemUnderline;
  p.items[i].swatch_colour = swatch;
  panel_set_item_value_text(&p, i, text);
}

// The main window's three panels with their start-up contents.
void main_window(HWND top, const char* path, int s) {
  // Panels 174 wide with margins of 4 give 182. The last panel begins at 172 and is 122 high,
  // which with the margin gives 298.
  Canvas c = canvas_create(182 * s, 298 * s, palette_colour(0));

  g_toolbar = Panel{};
  g_toolbar.framed = true;
  panel_create(&g_toolbar, top, 201, 4, 4, 174, 24, nullptr);
  int play = panel_add_item(&g_toolbar, ItemButton, 102, 3, 3, 25, 21, "");
  g_toolbar.items[play].flags |= ItemPlayGlyph;
  panel_add_item(&g_toolbar, ItemButton, 101, 29, 3, 29 + text_width("open") + 14, 21, "open");
  // These two buttons are placed from the right edge at 171 leftwards, so their measured widths
  // are needed first. "dmc" ends at 171 and "wav" ends 4 units before "dmc" begins.
  int bd = text_width("dmc") + 14, bw = text_width("wav") + 14;
  panel_add_item(&g_toolbar, ItemButton, 103, 167 - bd - bw, 3, 167 - bd, 21, "wav");
  panel_add_item(&g_toolbar, ItemButton, 104, 171 - bd, 3, 171, 21, "dmc");

  g_source = Panel{};
  g_source.framed = true;
  panel_create(&g_source, top, 202, 4, 32, 174, 136, nullptr);
  add_header(g_source, "source", RGB(42, 112, 84), "44100hz mono");
  add_slider_row(g_source, 22, 110, "amp", 0, 400, 100, false, "100%");
  add_slider_row(g_source, 44, 111, "pitch", 0, 480, 240, true, "+0.0 st");
  add_slider_row(g_source, 66, 112, "low", 0, 48, 24, true, "+0db");
  add_slider_row(g_source, 88, 113, "mid", 0, 48, 24, true, "+0db");
  add_slider_row(g_source, 110, 114, "high", 0, 48, 24, true, "+0db");

  g_dmc = Panel{};
  g_dmc.framed = true;
  panel_create(&g_dmc, top, 203, 4, 172, 174, 122, nullptr);
  add_header(g_dmc, "dmc", RGB(176, 48, 48), "33144hz > 33144hz");
  add_slider_row(g_dmc, 22, 115, "encode", 0, 15, 15, false, "$0F");
  add_slider_row(g_dmc, 44, 116, "decode", 0, 15, 15, false, "$0F");
  add_slider_row(g_dmc, 66, 117, "bits", 2, 8, 7, false, "7");
  int sep = panel_add_item(&g_dmc, ItemSeparator, 0, 6, 92, 168, 94, "");
  g_dmc.items[sep].flags |= ItemEtched;
  int wm = text_width("model output"), wb = text_width("bit reverse");
  int mo = panel_add_item(&g_dmc, ItemCheckbox, 119, 8, 98, 22 + wm, 116, "model output");
  panel_set_item_content(&g_dmc, mo, 9, 98, 22 + wm, 116);
  g_dmc.items[mo].flags |= ItemChecked;
  // Shares the row with "model output" and has the same layout moved 90 units right: left edge 98
  // for 8, and right edge 112 plus the text for 22 plus the text.
  int br = panel_add_item(&g_dmc, ItemCheckbox, 120, 98, 98, 112 + wb, 116, "bit reverse");
  panel_set_item_content(&g_dmc, br, 99, 98, 112 + wb, 116);

  // Pointer over "open", as a user would see it.
  send_mouse(g_toolbar, WM_MOUSEMOVE, 35, 10);

  // The positions repeat those given to panel_create above, times the scale; a panel moved there
  // must be moved here too.
  snap(g_toolbar, c, 4 * s, 4 * s);
  snap(g_source, c, 4 * s, 32 * s);
  snap(g_dmc, c, 4 * s, 172 * s);
  if (!canvas_save(c, path)) std::fprintf(stderr, "cannot write %s\n", path);
  canvas_free(c);
  DestroyWindow(g_toolbar.hwnd);
  DestroyWindow(g_source.hwnd);
  DestroyWindow(g_dmc.hwnd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: panel_gallery <out-dir> <scale>\n");
    return 2;
  }
  // Only the first character counts: a leading 2 selects scale 2, and anything else gives 1.
  int s = argv[2][0] == '2' ? 2 : 1;
  font_install(builtin_font());
  // The font and the scale are set before any panel exists, since the layout measures text and
  // send_mouse reads the scale.
  toolkit_set_scale(s);

  WNDCLASSA wc{};
  wc.lpfnWndProc = top_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "kivPanelGallery";
  RegisterClassA(&wc);
  // Parent of all the panels. It is visible because snap copies what is on screen, and a hidden
  // parent would leave its children unpainted.
  HWND top = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 700, nullptr, nullptr,
                             wc.hInstance, nullptr);
  SetForegroundWindow(top);
  // Parks the real pointer outside the 800 by 700 window, so that the messages sent here decide
  // which item is under the mouse.
  SetCursorPos(1590, 1190);

  char path[MAX_PATH];
  // The directory must already exist, as fopen creates the file but not the folders on its path.
  std::snprintf(path, sizeof path, "%s/gallery_x%d.bmp", argv[1], s);
  gallery(top, path, s);
  std::snprintf(path, sizeof path, "%s/main_x%d.bmp", argv[1], s);
  main_window(top, path, s);
  toolkit_shutdown();
  return 0;
}
