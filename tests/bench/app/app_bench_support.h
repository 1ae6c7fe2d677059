#pragma once
// What the main window benchmarks share: pumping the queue, a 10 s stereo source,
// and one slider step timed as a drag makes it.
#include <windows.h>

#include <vector>

#include "toolkit/panel.h"

void pump();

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

// 10 s of 44100 Hz stereo: two tones and a slow tremolo.
bool write_source(const char* path);
// One slider or handle step as a drag makes it: the value, then everything it
// caused on this thread until the queue is empty again. Microseconds.
double step(Panel* panel, int index, int value);
// iterations pitch steps around the middle, then the pitch back in the middle.
std::vector<double> slider_steps(int iterations);
