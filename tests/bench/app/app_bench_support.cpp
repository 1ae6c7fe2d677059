/*
 * Builds the stereo WAV test source and times single control changes on the calling thread. A
 * timed step sets a panel item, forces the repaint and drains the message queue, so the work it
 * posts here is counted. Slider runs repeat that step on the pitch control and collect the times.
 * The window and its panels must exist before any step is made.
 */
#include "tests/bench/app/app_bench_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "app/main_panels.h"
#include "tests/bench/bench_support.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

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
    // The envelope swings between 0.1 and 0.9, so the left tone peaks at 18000, within 16 bits.
    const double envelope = 0.5 + 0.4 * std::sin(2 * 3.14159265 * 3 * t);
    put16(bytes, static_cast<uint16_t>(static_cast<int16_t>(20000 * envelope * std::sin(2 * 3.14159265 * 440 * t))));
    put16(bytes, static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 1250 * t))));
  }
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

double step(Panel* panel, int index, int value) {
  const double t0 = now_us();
  panel_set_item_value(panel, index, value);
  // Repaints at once if anything is invalid, without waiting for the queue to run empty.
  UpdateWindow(panel->hwnd);
  pump();
  return now_us() - t0;
}

std::vector<double> slider_steps(int iterations) {
  const ControlEntry pitch = control_entry(kIdPitch);
  std::vector<double> times;
  // Values run from 220 to 259 and wrap, so consecutive steps always differ.
  for (int k = 0; k < iterations; ++k) times.push_back(step(pitch.panel, pitch.index, 240 + (k % 40) - 20));
  // Restores the middle value untimed, so every run starts alike.
  step(pitch.panel, pitch.index, 240);
  return times;
}
