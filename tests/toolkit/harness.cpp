/*
 * Hosts panels in one top-level window that lives for the whole run, drives them with sent
 * messages and collects what they report. SetUp registers the window class, resets scale, keys and
 * pointer, and empties the two global logs. After that make_panel hands out records from a fixed
 * pool, with record_note as their callback. TearDown destroys the panel windows before it frees
 * the pool slots, because the next panel overwrites the record in its slot. Pixel reads copy a
 * whole bitmap into memory and index it row by row.
 */
#include "tests/toolkit/harness.h"

#include <cstdio>

#include "draw/bitmap_font.h"
#include "draw/palette.h"

// Filled by record_note in order of arrival. Tests also empty it midway to look at a single step.
std::vector<Note> g_notes;
std::vector<UINT> g_parent_messages;

namespace {

constexpr char kTopClass[] = "kivToolkitTest";
constexpr int kPoolSize = 8;
Panel g_pool[kPoolSize];

// Logs the messages a panel or the system may send to the parent and answers 0, so default
// processing does not act on them. Just the message number is kept.
LRESULT CALLBACK top_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_DROPFILES:
    case WM_CONTEXTMENU: g_parent_messages.push_back(message); return 0;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

// Runs its body a single time per process, since registering the same class name again would fail.
void once() {
  static bool done = false;
  if (done) return;
  done = true;
  font_install(builtin_font());
  WNDCLASSA wc{};
  wc.lpfnWndProc = top_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kTopClass;
  RegisterClassA(&wc);
}

// Lets the window system settle (activation, first paints) without feeding the panels
// any pointer or timer input of its own.
void pump() {
  MSG msg;
  // The bound of 1000 keeps the loop from hanging if messages keep coming, for instance paint
  // requests for a window that is not validated.
  for (int n = 0; n < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (msg.message == WM_TIMER || (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// A 32-bit DIB pixel is 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red and blue trade places:
// 0x00FF8000 becomes 0x000080FF.
COLORREF from_dib(uint32_t p) { return RGB((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff); }

std::vector<COLORREF> read_bitmap(HBITMAP bitmap, int width, int height) {
  std::vector<uint32_t> bits(static_cast<size_t>(width) * height);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows, which makes y * width + x the right index for
  // callers.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, bitmap, 0, height, bits.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(rows, height);
  std::vector<COLORREF> out(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) out[i] = from_dib(bits[i]);
  return out;
}

}  // namespace

COLORREF pal(int index) { return palette_colour(index); }

// An index outside the items, such as the -1 sent when the hover ends, is logged with value and
// flags 0. The hwnd test matters because GetCapture returns null when nobody holds the capture,
// and that would equal a null hwnd.
void record_note(Panel* panel, int index, int code) {
  Note n{panel, index, code, 0, 0, panel->hwnd && GetCapture() == panel->hwnd};
  if (index >= 0 && index < panel->item_count) {
    n.value = panel->items[index].value;
    n.flags = panel->items[index].flags;
  }
  g_notes.push_back(n);
}

void PanelTest::SetUp() {
  once();
  // Parks the real pointer well outside the test window, which spans 100..900 by 100..700, so it
  // hovers over no panel.
  SetCursorPos(1590, 1190);
  toolkit_set_scale(1);
  toolkit_set_keyboard_navigation(true);
  // A Shift left down by an earlier test would turn drags into fine ones.
  BYTE keys[256] = {};
  SetKeyboardState(keys);
  // One top-level window for the whole run: destroying a visible one costs Wine seconds.
  static HWND top = CreateWindowExA(0, kTopClass, "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 800, 600,
                                    nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  top_ = top;
  ASSERT_NE(top_, nullptr);
  SetForegroundWindow(top_);
  SetActiveWindow(top_);
  // Settling comes before the logs are cleared, so that anything reported during activation is not
  // counted as the test's own.
  pump();
  g_notes.clear();
  g_parent_messages.clear();
}

void PanelTest::TearDown() {
  // Ends a press the test left open while its panel still exists.
  ReleaseCapture();
  while (HWND child = GetWindow(top_, GW_CHILD)) DestroyWindow(child);
  SetFocus(top_);
  pump();
  toolkit_set_scale(1);
  toolkit_set_keyboard_navigation(true);
  BYTE keys[256] = {};
  SetKeyboardState(keys);
  used_.clear();
}

// The slot number is the count of panels made since used_ was last cleared. A test that needs more
// than kPoolSize panels must destroy their windows and then clear used_.
Panel& PanelTest::make_panel(int x, int y, int width, int height, bool framed) {
  int slot = static_cast<int>(used_.size());
  EXPECT_LT(slot, kPoolSize);
  // A failed EXPECT does not stop the test, so the modulo keeps the index inside the pool.
  Panel* panel = &g_pool[slot % kPoolSize];
  *panel = Panel{};
  panel->framed = framed;
  HWND hwnd = panel_create(panel, top_, 300 + slot, x, y, width, height, record_note);
  EXPECT_NE(hwnd, nullptr);
  used_.push_back(panel);
  return *panel;
}

LRESULT PanelTest::mouse_device(Panel& panel, UINT message, int dx, int dy) {
  // Going through int16_t keeps negative positions intact: -1 is packed as 0xFFFF and reads back
  // as -1. The message's wparam is 0, so Shift has to come from set_key_down.
  LPARAM lp = MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(dx)), static_cast<WORD>(static_cast<int16_t>(dy)));
  return SendMessageA(panel.hwnd, message, 0, lp);
}

LRESULT PanelTest::mouse(Panel& panel, UINT message, int ux, int uy) {
  int s = toolkit_scale();
  return mouse_device(panel, message, ux * s, uy * s);
}

LRESULT PanelTest::key(Panel& panel, int vk) { return SendMessageA(panel.hwnd, WM_KEYDOWN, vk, 1); }

POINT PanelTest::screen_point(Panel& panel, int ux, int uy) {
  int s = toolkit_scale();
  POINT p{ux * s, uy * s};
  ClientToScreen(panel.hwnd, &p);
  return p;
}

LRESULT PanelTest::wheel(Panel& panel, int ux, int uy, int delta) {
  POINT p = screen_point(panel, ux, uy);
  // Unlike the other mouse messages, the wheel carries screen coordinates, with the signed delta
  // in the high word.
  return SendMessageA(panel.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<int16_t>(delta))),
                      MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

void PanelTest::set_key_down(int vk, bool down) {
  BYTE keys[256];
  GetKeyboardState(keys);
  // The high bit of an entry is what GetKeyState reports as down.
  keys[vk] = down ? 0x80 : 0;
  if (vk == VK_SHIFT) keys[VK_LSHIFT] = keys[vk];
  SetKeyboardState(keys);
}

void PanelTest::focus(Panel& panel) {
  SetFocus(panel.hwnd);
  ASSERT_EQ(GetFocus(), panel.hwnd);
}

void PanelTest::paint_all(Panel& panel) { RedrawWindow(panel.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

void PanelTest::validate(Panel& panel) { ValidateRect(panel.hwnd, nullptr); }

bool PanelTest::has_update(Panel& panel) { return GetUpdateRect(panel.hwnd, nullptr, FALSE) != 0; }

std::vector<COLORREF> PanelTest::ui_snapshot(Panel& panel, int* width, int* height) {
  *width = panel.back_buffer_width;
  *height = panel.back_buffer_height;
  if (!panel.back_buffer) {
    ADD_FAILURE() << "no back buffer";
    return {};
  }
  return read_bitmap(panel.back_buffer, *width, *height);
}

COLORREF PanelTest::ui_pixel(Panel& panel, int x, int y) {
  int w, h;
  std::vector<COLORREF> px = ui_snapshot(panel, &w, &h);
  if (x < 0 || y < 0 || x >= w || y >= h) {
    ADD_FAILURE() << "pixel " << x << "," << y << " outside the back buffer";
    return CLR_INVALID;
  }
  return px[static_cast<size_t>(y) * w + x];
}

std::vector<COLORREF> PanelTest::device_snapshot(Panel& panel, int* width, int* height) {
  RECT rc;
  GetClientRect(panel.hwnd, &rc);
  *width = rc.right;
  *height = rc.bottom;
  HDC wdc = GetDC(panel.hwnd);
  HDC mem = CreateCompatibleDC(wdc);
  HBITMAP bmp = CreateCompatibleBitmap(wdc, *width, *height);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, *width, *height, wdc, 0, 0, SRCCOPY);
  // GetDIBits needs the bitmap to be deselected from its device context first.
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(panel.hwnd, wdc);
  std::vector<COLORREF> px = read_bitmap(bmp, *width, *height);
  DeleteObject(bmp);
  return px;
}

COLORREF PanelTest::device_pixel(Panel& panel, int x, int y) {
  int w, h;
  std::vector<COLORREF> px = device_snapshot(panel, &w, &h);
  if (x < 0 || y < 0 || x >= w || y >= h) {
    ADD_FAILURE() << "device pixel " << x << "," << y << " outside the window";
    return CLR_INVALID;
  }
  return px[static_cast<size_t>(y) * w + x];
}

std::vector<Note> PanelTest::notes_of_code(int code) const {
  std::vector<Note> out;
  for (const Note& n : g_notes) {
    if (n.code == code) out.push_back(n);
  }
  return out;
}

std::string PanelTest::describe_notes() const {
  std::string s;
  // The longest text, with three 11-character numbers, takes 54 characters.
  char buf[64];
  for (const Note& n : g_notes) {
    std::snprintf(buf, sizeof buf, "(item %d code %d value %d) ", n.index, n.code, n.value);
    s += buf;
  }
  return s;
}
