// Builds the main window's panels and keeps the table from control id to item.
// Geometry is in UI units; button widths follow the built-in font's text widths.
#include "app/main_panels.h"

#include <cstdio>

#include "app/dmc_source.h"
#include "app/main_layout.h"
#include "app/rom_panel.h"
#include "app/wave_panel.h"
#include "app/window_title.h"
#include "draw/bitmap_font.h"
#include "engine/render_state.h"
#include "export/dmc_rate.h"
#include "export/rate_fit.h"
#include "source/source_file.h"

HWND g_main_window = nullptr;
Panel g_toolbar_panel;
Panel g_source_panel;
Panel g_dmc_panel;

// The order matters: build_main_panels puts rows 0 to 4 on the source panel and rows 5 to 7 on the
// dmc panel by their position here.
const SliderRow kSliderTable[kSliderRows] = {
    {kIdAmp, "amp", kAmpRange, false},
    {kIdPitch, "pitch", kPitchRange, true},
    {kIdLow, "low", kBandRange, true},
    {kIdMid, "mid", kBandRange, true},
    {kIdHigh, "high", kBandRange, true},
    {kIdEncode, "encode", kRateIndexRange, false},
    {kIdDecode, "decode", kRateIndexRange, false},
    {kIdBits, "bits", kDacBitsRange, false},
};

namespace {

constexpr int kPanelWidth = 174;
constexpr int kRowStart = 22;
constexpr int kRowSpacing = 22;
constexpr COLORREF kSourceSwatch = RGB(42, 112, 84);
constexpr COLORREF kDmcSwatch = RGB(176, 48, 48);

// Indexed by id - kControlFirst, so ids 101 to 140 use slots 0 to 39. A slot with a null panel is
// unregistered.
ControlEntry g_controls[kControlLast - kControlFirst + 1];
bool g_controls_disabled = false;
int g_source_header = -1;
int g_rate_header = -1;
bool g_rate_header_hovered = false;
constexpr char kRomPanelHint[] = "rom panel: ctrl+r";

// Gives null both for an id outside the table and for an empty slot, so callers need one test
// before they follow the panel pointer.
ControlEntry* entry_for(int id) {
  if (id < kControlFirst || id > kControlLast) return nullptr;
  ControlEntry* entry = &g_controls[id - kControlFirst];
  return entry->panel ? entry : nullptr;
}

int add_button(Panel* panel, int id, int left, int right, const char* label) {
  int index = panel_add_item(panel, ItemButton, id, left, 3, right, 21, label);
  control_register(panel, index);
  return index;
}

int add_header(Panel* panel, const char* label, COLORREF swatch) {
  int index = panel_add_item(panel, ItemHeader, 0, 1, 1, kPanelWidth - 1, 19, label);
  if (index < 0) return index;
  panel_set_item_content(panel, index, 5, 1, kPanelWidth - 5, 19);
  panel_set_item_flags(panel, index, ItemChecked | ItemUnderline, true);
  panel->items[index].swatch_colour = swatch;
  return index;
}

// Sliders hold positions, not settings, so the range's limits and default all go through
// control_position. The value is set and the control registered before update_value_text, which
// finds the item through the registry and formats the value stored there.
void add_slider(Panel* panel, const SliderRow& row, int y) {
  // The item is 22 units high, the same as kRowSpacing, so neighbouring rows meet without a gap or
  // an overlap.
  int index = panel_add_item(panel, ItemSlider, row.id, 7, y - 1, 167, y + 21, row.label);
  if (index < 0) return;
  panel_set_item_content(panel, index, 8, y, 166, y + 20);
  const ParamRange& r = row.range;
  const int default_position = control_position(r, r.default_value);
  panel_set_item_range(panel, index, control_position(r, r.min), control_position(r, r.max), default_position, 1);
  panel->items[index].value = default_position;
  if (row.centre_fill) panel_set_item_flags(panel, index, ItemCentreFill, true);
  control_register(panel, index);
  update_value_text(row.id);
}

void add_checkbox(Panel* panel, int id, int x, int y, const char* label, bool checked) {
  // The 14 extra units are added to the label's width: a label 60 units wide at x = 8 ends at 82.
  const int right = x + text_width(label) + 14;
  int index = panel_add_item(panel, ItemCheckbox, id, x, y, right, y + 18, label);
  if (index < 0) return;
  panel_set_item_content(panel, index, x + 1, y, right, y + 18);
  if (checked) panel_set_item_flags(panel, index, ItemChecked, true);
  control_register(panel, index);
}

const SliderRow* slider_row(int id) {
  for (const SliderRow& row : kSliderTable)
    if (row.id == id) return &row;
  return nullptr;
}

// The setting a slider stands for, from its position.
int slider_setting(int id) {
  const SliderRow* row = slider_row(id);
  return row ? control_setting(row->range, control_value(id)) : 0;
}

}  // namespace

// Accepts the negative index of a failed panel_add_item and ignores it, so callers can pass the
// result on unchecked. Registering an id again replaces its earlier entry.
void control_register(Panel* panel, int index) {
  if (index < 0) return;
  const int id = panel->items[index].id;
  if (id < kControlFirst || id > kControlLast) return;
  g_controls[id - kControlFirst] = ControlEntry{panel, index};
}

ControlEntry control_entry(int id) {
  const ControlEntry* entry = entry_for(id);
  return entry ? *entry : ControlEntry{nullptr, -1};
}

// For a slider this is the position; slider_setting turns it into the setting. An unregistered id
// also reads as 0, so use control_entry where that difference matters.
int control_value(int id) {
  const ControlEntry* entry = entry_for(id);
  return entry ? entry->panel->items[entry->index].value : 0;
}

bool control_checked(int id) {
  const ControlEntry* entry = entry_for(id);
  return entry && (entry->panel->items[entry->index].flags & ItemChecked) != 0;
}

// The flag is kept, so a controls_refresh that comes while everything is disabled does not enable
// anything.
void controls_set_disabled(bool on) {
  g_controls_disabled = on;
  controls_refresh();
}

void controls_refresh() {
  for (int id = kControlFirst; id <= kControlLast; ++id) {
    const ControlEntry* entry = entry_for(id);
    if (entry)
      panel_set_item_flags(entry->panel, entry->index, ItemDisabled, g_controls_disabled || !control_applies(id));
  }
}

bool control_applies(int id) {
  if (dmc_source_is_open()) {
    // A .dmc is encoded already: only the playback's settings and the region apply.
    switch (id) {
      case kIdOpen:
      case kIdPlay:
      case kIdWav:
      case kIdDecode:
      case kIdBits:
      case kIdModelOutput:
      case kIdBitReverse:
      case kIdRegionNtsc:
      case kIdRegionPal:
      case kIdStartLevel: return true;
      default: return false;
    }
  }
  // The budget has an effect only when the rate is fitted to it.
  if (id == kIdBudget) return rom_fit_on();
  return true;
}

// The value is a slider position. Pitch and the bands are converted to their settings here, while
// the other rows print the position as it is.
void format_value_text(int id, int value, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  switch (id) {
    case kIdAmp: snprintf(out, capacity, "%d%%", value); break;
    case kIdPitch: {
      const int v = control_setting(kPitchRange, value);
      const int magnitude = v < 0 ? -v : v;
      // Pitch is in tenths, and the sign is printed apart from the magnitude: -5 gives "-0.5 st",
      // where plain division would give 0 and lose the minus.
      snprintf(out, capacity, "%c%d.%d st", v >= 0 ? '+' : '-', magnitude / 10, magnitude % 10);
      break;
    }
    case kIdLow:
    case kIdMid:
    case kIdHigh: {
      const int v = control_setting(kBandRange, value);
      // A negative number brings its own minus, so only zero and above get a prefix: 3 gives
      // "+3db", -3 gives "-3db".
      snprintf(out, capacity, "%s%ddb", v >= 0 ? "+" : "", v);
      break;
    }
    case kIdEncode:
    case kIdDecode: snprintf(out, capacity, "$%02X", static_cast<unsigned>(value)); break;
    case kIdBits: snprintf(out, capacity, "%d", value); break;
    default: break;
  }
}

void format_source_header(int32_t sample_count, uint32_t sample_rate, int32_t channels, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  if (sample_count == 0) return;
  snprintf(out, capacity, channels == 1 ? "%luhz mono" : "%luhz stereo", static_cast<unsigned long>(sample_rate));
}

void update_value_text(int id) {
  const ControlEntry* entry = entry_for(id);
  if (!entry || !slider_row(id)) return;
  char text[32];
  format_value_text(id, entry->panel->items[entry->index].value, text, sizeof text);
  panel_set_item_value_text(entry->panel, entry->index, text);
  // The rate header shows both rates. While the panel is being built the encode slider comes
  // before the decode slider, so the header waits until decode is registered and does not show a 0
  // for it.
  if ((id == kIdEncode || id == kIdDecode) && entry_for(kIdDecode)) update_rate_header();
}

void update_source_header() {
  if (g_source_header < 0) return;
  const SourceFile* source = current_source();
  char text[32];
  format_source_header(source->sample_count, source->sample_rate, source->channels, text, sizeof text);
  // An open .dmc replaces the WAV text, which is empty anyway when the source has no samples.
  if (dmc_source_is_open()) snprintf(text, sizeof text, "%lld bytes .dmc", static_cast<long long>(dmc_source_bytes()));
  panel_set_item_value_text(&g_source_panel, g_source_header, text);
}

void update_rate_header() {
  if (g_rate_header < 0) return;
  char text[32];
  format_rate_header(text, sizeof text, control_value(kIdEncode), control_value(kIdDecode));
  // The hint takes the place of the rates while the header is hovered; the next update after the
  // pointer leaves formats them again.
  if (g_rate_header_hovered) snprintf(text, sizeof text, "%s", kRomPanelHint);
  panel_set_item_value_text(&g_dmc_panel, g_rate_header, text);
}

int source_header_index() { return g_source_header; }
int rate_header_index() { return g_rate_header; }

void build_main_panels(HWND main_window) {
  toolkit_set_pixel_cursors(true);
  // A new main window: no control of an earlier one stays registered.
  for (ControlEntry& entry : g_controls) entry = ControlEntry{nullptr, -1};

  Panel* toolbar = &g_toolbar_panel;
  toolbar->framed = true;
  panel_create(toolbar, main_window, kToolbarPanelId, 4, 4, kPanelWidth, 24, main_panel_notify);
  int play = panel_add_item(toolbar, ItemButton, kIdPlay, 3, 3, 25, 21, "");
  if (play >= 0) panel_set_item_flags(toolbar, play, ItemPlayGlyph, true);
  control_register(toolbar, play);
  add_button(toolbar, kIdOpen, 29, 29 + text_width("open") + 14, "open");
  const int dmc_width = text_width("dmc") + 14;
  const int wav_width = text_width("wav") + 14;
  // These two are placed from the right edge. If both were 32 wide, wav would span 103 to 135 and
  // dmc 139 to 171, leaving the same gap of 4 as between play and open.
  add_button(toolbar, kIdWav, 167 - dmc_width - wav_width, 167 - dmc_width, "wav");
  add_button(toolbar, kIdDmc, 171 - dmc_width, 171, "dmc");

  Panel* source = &g_source_panel;
  source->framed = true;
  panel_create(source, main_window, kSourcePanelId, 4, 32, kPanelWidth, 136, main_panel_notify);
  g_source_header = add_header(source, "source", kSourceSwatch);
  for (int row = 0; row < 5; ++row) add_slider(source, kSliderTable[row], kRowStart + row * kRowSpacing);
  update_source_header();

  Panel* dmc = &g_dmc_panel;
  dmc->framed = true;
  panel_create(dmc, main_window, kDmcPanelId, 4, 172, kPanelWidth, 122, main_panel_notify);
  g_rate_header = add_header(dmc, "dmc", kDmcSwatch);
  // A click shows the ROM panel; hovered, the header says so.
  if (g_rate_header >= 0) {
    // The header was added with id 0; this id is what main_panel_notify sends on as the command
    // when it is activated.
    dmc->items[g_rate_header].id = kIdRomPanel;
    panel_set_item_flags(dmc, g_rate_header, ItemClickable, true);
  }
  for (int row = 5; row < 8; ++row) add_slider(dmc, kSliderTable[row], kRowStart + (row - 5) * kRowSpacing);
  int separator = panel_add_item(dmc, ItemSeparator, 0, 6, 92, 168, 94, "");
  if (separator >= 0) panel_set_item_flags(dmc, separator, ItemEtched, true);
  add_checkbox(dmc, kIdModelOutput, 8, 98, "model output", true);
  add_checkbox(dmc, kIdBitReverse, 98, 98, "bit reverse", false);
  update_rate_header();
}

// The three panels share this handler. Hovering only affects the rate header, slider and checkbox
// changes refresh what depends on the settings, and a pushed item becomes a WM_COMMAND for the
// main window.
void main_panel_notify(Panel* panel, int index, int code) {
  // A negative index means that no item is hovered. It has to be handled before the range check
  // below, which would drop it and leave the hint showing.
  if (code == NotifyHover && panel == &g_dmc_panel && index < 0) {
    g_rate_header_hovered = false;
    update_rate_header();
    return;
  }
  if (index < 0 || index >= panel->item_count) return;
  const PanelItem* item = &panel->items[index];
  if (code == NotifyHover && panel == &g_dmc_panel) {
    g_rate_header_hovered = index == g_rate_header;
    update_rate_header();
    return;
  }
  if (code == NotifyChange && item->type == ItemSlider) {
    update_value_text(item->id);
    // The ROM panel hears of the new encode rate first, so the refresh that follows already sees
    // its reaction.
    if (item->id == kIdEncode) rom_encode_moved();
    main_settings_changed();
  } else if (code == NotifyActivate && item->type == ItemCheckbox) {
    main_settings_changed();
  } else if (code == NotifyActivate && item_pushes(item)) {
    // SendMessageA returns only after the command has been handled. The cast keeps the id in the
    // low word, which is the part main_window_proc reads.
    SendMessageA(g_main_window, WM_COMMAND, static_cast<WPARAM>(static_cast<uint16_t>(item->id)), 0);
  }
}

// Describes the latest params_from_controls call only, since each call clears it first.
bool g_fit_failed = false;

RenderParams params_from_controls() {
  g_fit_failed = false;
  RenderParams params = render_params_defaults();
  params.amp = slider_setting(kIdAmp);
  params.pitch = slider_setting(kIdPitch);
  params.low = slider_setting(kIdLow);
  params.mid = slider_setting(kIdMid);
  params.high = slider_setting(kIdHigh);
  params.encode = slider_setting(kIdEncode);
  params.decode = slider_setting(kIdDecode);
  params.bits = slider_setting(kIdBits);
  params.bit_reverse = control_checked(kIdBitReverse);
  params.start_level = rom_start_level();
  params.region = rom_region();
  // A .dmc is not encoded again, so its decode rate stays the slider's and no rate is fitted.
  const bool encodes = !dmc_source_is_open();
  if (encodes && rom_decode_follows()) params.decode = params.encode;
  // The span is filled in before the fit, which receives these parameters and may change them.
  wave_span(&params.span_first, &params.span_end);
  if (encodes && rom_fit_on()) {
    // No rate that fits leaves the slider's: the export says why.
    g_fit_failed = !rom_fit_for(&params, rom_options_from_controls(), control_checked(kIdModelOutput), rom_budget(),
                                rom_decode_follows());
  }
  return params;
}

bool params_fit_failed() { return g_fit_failed; }

// Copies the controls into the globals a render uses, so later slider moves do not alter them.
// start_render asks params_fit_failed straight afterwards, before another params_from_controls can
// overwrite the answer.
void snapshot_parameters() {
  g_render_params = params_from_controls();
  g_model_output = control_checked(kIdModelOutput);
}
