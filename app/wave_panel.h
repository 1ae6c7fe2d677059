#pragma once
// The wave panel, shown and hidden with Ctrl+W below the dmc panel: the source's
// mixed waveform, the modelled output at the current settings over it, and two
// handles that set the span of the source that is previewed and exported (the
// span kiv-convert's --start and --end set). Hidden, the window is as it always
// was; the span still applies, and a new source resets it to the whole.
#include <windows.h>

#include <cstdint>

#include "app/wave_columns.h"
#include "toolkit/panel.h"

constexpr int kWavePanelId = 204;
constexpr int kWavePanelTop = 298;
constexpr int kWavePanelHeight = 60;
constexpr int kMainClientHeightWithWave = kWavePanelTop + kWavePanelHeight + 4;
// The panel's items.
constexpr int kWaveAreaItem = 0;   // the picture (ItemCustom)
constexpr int kWaveStartItem = 1;  // the span's first frame (ItemHandle)
constexpr int kWaveEndItem = 2;    // the frame after its last one (ItemHandle)
// The track of the handles and of the picture, in the panel's UI units.
constexpr PanelRect kWaveTrack = {4, 4, 4 + kWaveColumns, 4 + kWaveRows};

extern Panel g_wave_panel;

bool wave_panel_shown();
// Shows the panel (making it the first time) or hides it, and fits the window.
void wave_panel_toggle();

// The span as the handles set it: [first, end) in source frames; end -1 without a source.
void wave_span(int32_t* first, int32_t* end);
// A new current source: the span covers it whole, its summary is asked for.
void wave_source_changed();
// A control that changes the output moved: the overlay is rendered again.
void wave_settings_changed();
// MSG_WAVE_READY arrived.
void wave_results_arrived(WPARAM kind);
// A preview started or ended: while one plays, a line on the picture follows what
// is heard, moved by the main window's timer kPlayheadTimer.
constexpr UINT_PTR kPlayheadTimer = 0x57;
void wave_preview_playing(bool playing);
void wave_playhead_tick();
// The playhead's column on the track, -1 when none is drawn (for the tests).
int wave_playhead_column();
// A picture is being made: the panel shows a busy sign.
bool wave_busy();
// The main window goes: the worker ends, the cached pictures are released.
void wave_panel_destroyed();

// What the picture shows now (for the tests): the source summary and whether the
// overlay is the one of the latest settings.
bool wave_has_source_summary();
bool wave_overlay_current();
