#pragma once
// The wave panel's worker thread: it reads the source once per source for its
// summary and renders the modelled output at the latest settings, on a source
// record of its own so the preview and the export never share one with it. Each
// finished result is posted to the window that asked; a newer request stops the
// rendering of an older one.
#include <windows.h>

#include <cstdint>

#include "app/wave_columns.h"
#include "engine/render_state.h"
#include "export/rom_export.h"

constexpr UINT MSG_WAVE_READY = WM_APP + 8;  // wParam 0: a source summary, 1: an output summary

struct WaveRequest {
  const char* path;     // copied; the file the current source was opened from
  uint32_t source_id;   // changes with every opened source
  RenderParams params;  // the span included
  bool model_output;
  bool dmc;                              // path names a .dmc: its bytes rendered, no source summary
  RomOptions rom = kRomOptionsDefaults;  // the overlay plays what the .wav export writes
};

// Queues the request (replacing one not yet begun) and returns its generation.
// Starts the thread on first use.
uint32_t wave_worker_request(HWND notify, const WaveRequest& request);
// The latest results: false while none has arrived for that source id or generation.
bool wave_worker_source_result(uint32_t source_id, WaveColumns* out);
bool wave_worker_output_result(uint32_t generation, WaveColumns* out);
// Ends the thread (waiting for it) and releases its source; nothing when not running.
void wave_worker_stop();
