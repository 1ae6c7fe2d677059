// Repaint cost of a panel like the main window's source panel (header and five
// sliders), at scale 1 and 2: one slider during a drag, and the whole panel. The
// baselines are timed in the same run: an empty repaint of the same areas (the window system's own cost) and a bare
// copy of a bitmap of the panel's size. Prints medians over several runs.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "draw/bitmap_font.h"
#include "toolkit/panel.h"
#include "tests/bench/bench_support.h"

namespace {

LRESULT CALLBACK top_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The floor of any repaint on this system: a window whose WM_PAINT only begins and ends.
LRESULT CALLBACK empty_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // BeginPaint validates the update region. Without that pair the region would stay dirty and
  // WM_PAINT would keep coming.
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  // Nonzero tells Windows the background is already erased, so no fill is added to the measured
  // floor.
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcA(h, m, w, l);
}
HWND g_empty;

Panel g_panel;

// Coordinates here are unscaled units. Row r starts at y = 22 + 22 * r, so row 1 (pitch) has y =
// 44 and bounds 7,43 to 167,65; run() relies on those numbers for its drag point and its empty
// slider rectangle, so change them together.
void build(HWND top) {
  g_panel = Panel{};
  g_panel.framed = true;
  panel_create(&g_panel, top, 202, 4, 32, 174, 136, nullptr);
  int h = panel_add_item(&g_panel, ItemHeader, 0, 1, 1, 173, 19, "source");
  panel_set_item_content(&g_panel, h, 5, 1, 169, 19);
  g_panel.items[h].flags |= ItemChecked | ItemUnderline;
  g_panel.items[h].swatch_colour = RGB(42, 112, 84);
  panel_set_item_value_text(&g_panel, h, "44100hz mono");
  const char* labels[5] = {"amp", "pitch", "low", "mid", "high"};
  for (int r = 0; r < 5; ++r) {
    int y = 22 + 22 * r;
    int i = panel_add_item(&g_panel, ItemSlider, 110 + r, 7, y - 1, 167, y + 21, labels[r]);
    panel_set_item_content(&g_panel, i, 8, y, 166, y + 20);
    panel_set_item_range(&g_panel, i, 0, 480, 240, 1);
    g_panel.items[i].value = 240;
    g_panel.items[i].flags |= ItemCentreFill;
    panel_set_item_value_text(&g_panel, i, "+0.0 st");
  }
}

// Turns unscaled panel units into the packed client pixels a mouse message carries: at scale 2,
// (80, 55) becomes (160, 110).
LPARAM at(int ux, int uy) {
  int s = toolkit_scale();
  return MAKELPARAM(ux * s, uy * s);
}

// All in microseconds, each the median of one run. drag_step covers the mouse move and the repaint
// after it, drag_paint the repaint alone.
struct Figures {
  double drag_paint, drag_step, whole, baseline, empty_slider, empty_whole;
};

// Needs g_panel and g_empty already created at the current scale.
Figures run(int iterations) {
  Figures f{};
  std::vector<double> drag_paint, drag_step, whole, baseline, empty_slider, empty_whole;
  HWND hwnd = g_panel.hwnd;
  // Slider 1 (pitch) dragged back and forth across its content.
  SendMessageA(hwnd, WM_LBUTTONDOWN, 0, at(80, 55));
  for (int k = 0; k < iterations; ++k) {
    // x runs from 60 to 99 and then starts again at 60, so every step differs from the one before
    // and stays inside the slider's content (8 to 166).
    int x = 80 + (k % 40) - 20;
    double t0 = now_us();
    SendMessageA(hwnd, WM_MOUSEMOVE, 0, at(x, 55));
    double t1 = now_us();
    // UpdateWindow sends WM_PAINT straight to the window procedure and returns once it is handled,
    // so the paint falls between t1 and t2.
    UpdateWindow(hwnd);
    double t2 = now_us();
    drag_step.push_back(t2 - t0);
    drag_paint.push_back(t2 - t1);
  }
  SendMessageA(hwnd, WM_LBUTTONUP, 0, at(80, 55));
  for (int k = 0; k < iterations; ++k) {
    double t0 = now_us();
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    whole.push_back(now_us() - t0);
  }
  // Baselines: empty repaints of the same areas, and copying a bitmap of the panel's UI size to the window the same
  // way.
  HDC wdc = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(wdc);
  // Made from the window's DC, because a new memory DC holds a monochrome bitmap and one
  // compatible with it would be monochrome too.
  HBITMAP bmp = CreateCompatibleBitmap(wdc, 174, 136);
  HGDIOBJ old = SelectObject(mem, bmp);
  int s = toolkit_scale();
  SetStretchBltMode(wdc, COLORONCOLOR);
  for (int k = 0; k < iterations; ++k) {
    double t0 = now_us();
    if (s == 1) {
      BitBlt(wdc, 0, 0, 174, 136, mem, 0, 0, SRCCOPY);
    } else {
      StretchBlt(wdc, 0, 0, 174 * s, 136 * s, mem, 0, 0, 174, 136, SRCCOPY);
    }
    // GDI may batch calls; without the flush the timer could stop before the copy was carried out.
    GdiFlush();
    baseline.push_back(now_us() - t0);
  }
  int s2 = toolkit_scale();
  for (int k = 0; k < iterations; ++k) {
    // The pitch slider's bounds from build(), in pixels: at scale 2, 14,86 to 334,130.
    RECT slider{7 * s2, 43 * s2, 167 * s2, 65 * s2};
    double t0 = now_us();
    InvalidateRect(g_empty, &slider, FALSE);
    UpdateWindow(g_empty);
    double t1 = now_us();
    InvalidateRect(g_empty, nullptr, FALSE);
    UpdateWindow(g_empty);
    double t2 = now_us();
    empty_slider.push_back(t1 - t0);
    empty_whole.push_back(t2 - t1);
  }
  // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(hwnd, wdc);
  f.drag_paint = median(drag_paint);
  f.drag_step = median(drag_step);
  f.whole = median(whole);
  f.baseline = median(baseline);
  f.empty_slider = median(empty_slider);
  f.empty_whole = median(empty_whole);
  return f;
}

}  // namespace

int main() {
  font_install(builtin_font());
  WNDCLASSA wc{};
  wc.lpfnWndProc = top_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "kivPaintBench";
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 700, nullptr, nullptr,
                             wc.hInstance, nullptr);
  // Outside the 800 by 700 window at the origin, so on a large enough screen the real pointer adds
  // no mouse messages to the sent ones.
  SetCursorPos(1590, 1190);
  WNDCLASSA ec{};
  ec.lpfnWndProc = empty_proc;
  ec.hInstance = wc.hInstance;
  ec.lpszClassName = "kivPaintBenchEmpty";
  RegisterClassA(&ec);
  const int kRuns = 7, kIterations = 2000;
  std::printf("medians of %d runs of %d repaints each, in microseconds\n", 7, 2000);
  std::printf("%-6s %13s %13s %13s %13s %13s %13s %13s %13s\n", "scale", "slider paint", "drag step", "empty slider",
              "slider own", "whole panel", "empty whole", "whole own", "bare copy");
  for (int s = 1; s <= 2; ++s) {
    // Set before build() and the empty window, since both the window size below and run() use the
    // scale.
    toolkit_set_scale(s);
    build(top);
    g_empty = CreateWindowExA(0, "kivPaintBenchEmpty", "", WS_CHILD | WS_VISIBLE, 200 * s, 32 * s, 174 * s, 136 * s,
                              top, nullptr, wc.hInstance, nullptr);
    // Gets the pending first paint done before the buffer handle is noted and timing starts.
    UpdateWindow(g_panel.hwnd);
    HBITMAP buffer = g_panel.back_buffer;
    std::vector<double> dp, ds, wh, bl, es, ew, own_slider, own_whole;
    for (int r = 0; r < kRuns; ++r) {
      Figures f = run(kIterations);
      dp.push_back(f.drag_paint);
      ds.push_back(f.drag_step);
      wh.push_back(f.whole);
      bl.push_back(f.baseline);
      es.push_back(f.empty_slider);
      ew.push_back(f.empty_whole);
      // Subtracted within each run, so the printed median need not equal the difference of the
      // printed columns: paints 10, 12, 20 with empties 5, 2, 4 give 10, not 12 - 4 = 8.
      own_slider.push_back(f.drag_paint - f.empty_slider);
      own_whole.push_back(f.whole - f.empty_whole);
    }
    std::printf("%-6d %13.1f %13.1f %13.1f %13.1f %13.1f %13.1f %13.1f %13.1f\n", s, median(dp), median(ds), median(es),
                median(own_slider), median(wh), median(ew), median(own_whole), median(bl));
    if (g_panel.back_buffer != buffer) std::printf("  the back buffer was replaced during the run\n");
    DestroyWindow(g_panel.hwnd);
    DestroyWindow(g_empty);
  }
  toolkit_shutdown();
  return 0;
}
