#pragma once
// The main window's three panels (toolbar, source, dmc), the table that finds a
// control by its id, and the copy of the controls into the render parameters.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/param_ranges.h"
#include "engine/render_state.h"
#include "toolkit/panel.h"

// Control ids of the main window's items.
constexpr int kIdOpen = 101;
constexpr int kIdPlay = 102;
constexpr int kIdWav = 103;
constexpr int kIdDmc = 104;
constexpr int kIdAmp = 110;
constexpr int kIdPitch = 111;
constexpr int kIdLow = 112;
constexpr int kIdMid = 113;
constexpr int kIdHigh = 114;
constexpr int kIdEncode = 115;
constexpr int kIdDecode = 116;
constexpr int kIdBits = 117;
constexpr int kIdModelOutput = 119;
constexpr int kIdBitReverse = 120;
constexpr int kControlFirst = 101;
constexpr int kControlLast = 140;  // 121..140: the ROM panel's (app/rom_panel.h)

constexpr int kToolbarPanelId = 201;
constexpr int kSourcePanelId = 202;
constexpr int kDmcPanelId = 203;

// One row of the slider table: the setting's range, shown at the slider's
// positions (control_position in engine/param_ranges.h).
struct SliderRow {
  int id;
  const char* label;
  ParamRange range;
  bool centre_fill;
};
constexpr int kSliderRows = 8;
extern const SliderRow kSliderTable[kSliderRows];

// The main window: set on its WM_CREATE, target of the panels' commands.
extern HWND g_main_window;

extern Panel g_toolbar_panel;
extern Panel g_source_panel;
extern Panel g_dmc_panel;

struct ControlEntry {
  Panel* panel;  // none when the id was never registered
  int index;
};

void build_main_panels(HWND main_window);

void control_register(Panel* panel, int index);
// The registry's entry for id; panel none for ids outside 101..120 or unregistered.
ControlEntry control_entry(int id);
int control_value(int id);
bool control_checked(int id);
// Every control disabled (while an export runs) or as they apply; controls that
// cannot apply to the settings or the source stay disabled either way.
void controls_set_disabled(bool on);
void controls_refresh();
bool control_applies(int id);

// The value text of a slider for a given value ("100%", "+0.0 st", "+0db", "$0F", "7");
// the empty text for an id that is not a slider.
void format_value_text(int id, int value, char* out, size_t capacity);
// "44100hz mono" / "22050hz stereo"; empty when sample_count is 0.
void format_source_header(int32_t sample_count, uint32_t sample_rate, int32_t channels, char* out, size_t capacity);

void update_value_text(int id);
void update_source_header();
void update_rate_header();
// Index of the source header in its panel and of the rate header in the dmc panel;
// -1 until they exist.
int source_header_index();
int rate_header_index();

void main_panel_notify(Panel* panel, int index, int code);
// The settings the controls show, on top of the defaults (the window has no
// controls for the rest): the ROM panel's start level and region, the decode rate
// following the encode rate, and with fit on the rate fitted to the budget.
RenderParams params_from_controls();
void snapshot_parameters();
// The last params_from_controls asked for a fitted rate and no rate fits the budget.
bool params_fit_failed();
