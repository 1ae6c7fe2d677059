// What the ROM panel costs the user-interface thread while a slider is dragged: the
// time of one pitch step (the value, its notifications, the title, the readout, the
// repaint and the queue pumped) with the panel hidden (the baseline) and shown, with
// its defaults, with loop on (its size needs the stream encoded once a step) and with
// fit on (up to 16 sizes a step). Hidden and shown runs alternate so all see the same
// machine. Prints medians and their ratios to the baseline.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_descriptor.h"
#include "app/main_panels.h"
#include "app/main_window.h"
#include "toolkit/panel.h"
#include "app/rom_panel.h"
#include "draw/bitmap_font.h"
#include "engine/render_state.h"
#include "playback/preview.h"
#include "shell/app.h"
#include "shell/window_scale.h"
#include "source/open_audio_file.h"
#include "source/source_file.h"
#include "tests/bench/app/app_bench_support.h"
#include "tests/bench/bench_support.h"

namespace {

void toggle(int id) {
  const ControlEntry entry = control_entry(id);
  panel_set_item_flags(entry.panel, entry.index, ItemChecked,
                       (entry.panel->items[entry.index].flags & ItemChecked) == 0);
}

}  // namespace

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
  wc.lpszClassName = "KivRomBench";
  RegisterClassA(&wc);
  HWND window =
      CreateWindowExA(0, wc.lpszClassName, "KIV", app.style, 40, 40, 400, 340, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  window_fit_client(window, 182, 298);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetCursorPos(1590, 1190);

  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  std::strncat(path, "kiv-rom-bench.wav", MAX_PATH - std::strlen(path) - 1);
  if (!write_source(path) || !open_audio_file(path)) return 1;
  pump();

  const int kRuns = 7, kIterations = 100;
  std::vector<double> hidden, shown, looped, fitted;
  rom_panel_toggle();  // made once; the settings are read from it from now on
  rom_panel_toggle();
  for (int r = 0; r < kRuns; ++r) {
    hidden.push_back(median(slider_steps(kIterations)));
    rom_panel_toggle();
    pump();
    shown.push_back(median(slider_steps(kIterations)));
    toggle(kIdLoop);
    looped.push_back(median(slider_steps(kIterations)));
    toggle(kIdLoop);
    toggle(kIdFit);
    fitted.push_back(median(slider_steps(kIterations)));
    toggle(kIdFit);
    rom_panel_toggle();
    pump();
  }
  const double h = median(hidden), s = median(shown), l = median(looped), f = median(fitted);
  std::printf("medians of %d runs of %d steps each (10 s stereo source), microseconds per step\n", kRuns, kIterations);
  std::printf("pitch step, panel hidden (baseline)  %9.1f\n", h);
  std::printf("pitch step, panel shown              %9.1f   x%.2f of the baseline\n", s, s / h);
  std::printf("pitch step, shown, loop on           %9.1f   x%.2f of the baseline\n", l, l / h);
  std::printf("pitch step, shown, fit on            %9.1f   x%.2f of the baseline\n", f, f / h);
  DestroyWindow(window);
  DeleteFileA(path);
  return 0;
}
