// What the wave panel costs the user-interface thread while a slider is dragged: the
// time of one pitch step (the value, its notifications, the repaint and the queue
// pumped) with the panel hidden (the baseline) and shown (the overlay asked for
// again on every step, rendered on the worker); one handle step against one slider
// step; and how long the worker takes to bring the overlay of a 10 s source.
// Hidden and shown runs alternate so both see the same machine. Prints medians.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_descriptor.h"
#include "app/main_panels.h"
#include "app/main_window.h"
#include "app/wave_panel.h"
#include "draw/bitmap_font.h"
#include "engine/render_state.h"
#include "playback/preview.h"
#include "shell/app.h"
#include "shell/window_scale.h"
#include "source/open_audio_file.h"
#include "source/source_file.h"
#include "tests/bench/app/app_bench_support.h"
#include "tests/bench/bench_support.h"

int main() {
  source_slots_init();
  playback_init();
  preview_state_init();
  render_progress_init();
  render_params_init();
  AppDescriptor app;
  main_window_descriptor(&app);
  if (!app.on_init(&app)) return 1;
  font_install(builtin_font());
  WNDCLASSA wc{};
  wc.lpfnWndProc = main_window_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "KivWaveBench";
  RegisterClassA(&wc);
  HWND window =
      CreateWindowExA(0, wc.lpszClassName, "KIV", app.style, 40, 40, 200, 340, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  window_fit_client(window, 182, 298);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetCursorPos(1590, 1190);

  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  std::strncat(path, "kiv-wave-bench.wav", MAX_PATH - std::strlen(path) - 1);
  if (!write_source(path) || !open_audio_file(path)) return 1;
  pump();

  const int kRuns = 7, kIterations = 400;
  std::vector<double> hidden, shown, handle, slider_alone, arrival;
  for (int r = 0; r < kRuns; ++r) {
    hidden.push_back(median(slider_steps(kIterations)));
    wave_panel_toggle();
    // The overlay of one setting, from the request to its picture.
    const double t0 = now_us();
    wave_settings_changed();
    if (!pump_until([] { return wave_has_source_summary() && wave_overlay_current(); }, 60000)) return 1;
    arrival.push_back((now_us() - t0) / 1000);
    shown.push_back(median(slider_steps(kIterations)));
    std::vector<double> handle_times;
    for (int k = 0; k < kIterations; ++k) {
      handle_times.push_back(step(&g_wave_panel, kWaveStartItem, (k % 40) * 2657));
    }
    step(&g_wave_panel, kWaveStartItem, 0);
    handle.push_back(median(handle_times));
    wave_panel_toggle();
    pump_until([] { return wave_overlay_current(); }, 60000);
  }
  const double h = median(hidden), s = median(shown), g = median(handle);
  std::printf("medians of %d runs of %d steps each (10 s stereo source), microseconds per step\n", kRuns, kIterations);
  std::printf("pitch step, panel hidden (baseline)  %9.1f\n", h);
  std::printf("pitch step, panel shown              %9.1f   x%.2f of the baseline\n", s, s / h);
  std::printf("handle step, panel shown             %9.1f   x%.2f of the baseline\n", g, g / h);
  std::printf("overlay of one setting on the worker %9.1f ms from request to picture\n", median(arrival));
  DestroyWindow(window);
  DeleteFileA(path);
  return 0;
}
