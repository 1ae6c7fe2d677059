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
#include "tests/bench/bench_support.h"

namespace {

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

template <typename Done>
bool pump_until(Done done, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    pump();
  }
  return true;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// 10 s of 44100 Hz stereo: two tones and a slow tremolo.
bool write_source(const char* path) {
  const uint32_t frames = 441000;
  std::vector<uint8_t> bytes;
  bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
  put32(bytes, 36 + frames * 4);
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(bytes, 16);
  put16(bytes, 1);
  put16(bytes, 2);
  put32(bytes, 44100);
  put32(bytes, 44100 * 4);
  put16(bytes, 4);
  put16(bytes, 16);
  bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
  put32(bytes, frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    const double envelope = 0.5 + 0.4 * std::sin(2 * 3.14159265 * 3 * t);
    put16(bytes, static_cast<uint16_t>(static_cast<int16_t>(20000 * envelope * std::sin(2 * 3.14159265 * 440 * t))));
    put16(bytes, static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 1250 * t))));
  }
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// One slider or handle step as a drag makes it: the value, then everything it
// caused on this thread until the queue is empty again.
double step(Panel* panel, int index, int value) {
  const double t0 = now_us();
  panel_set_item_value(panel, index, value);
  UpdateWindow(panel->hwnd);
  pump();
  return now_us() - t0;
}

std::vector<double> slider_steps(int iterations) {
  const ControlEntry pitch = control_entry(kIdPitch);
  std::vector<double> times;
  for (int k = 0; k < iterations; ++k) times.push_back(step(pitch.panel, pitch.index, 240 + (k % 40) - 20));
  step(pitch.panel, pitch.index, 240);
  return times;
}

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
