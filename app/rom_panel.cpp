// The ROM panel's items are made once, the first time it is shown; until then
// its settings are the defaults, which are the window's own output. The readout
// is worked out from render_setup and the ROM plan, without rendering.
#include "app/rom_panel.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/dmc_source.h"
#include "app/main_layout.h"
#include "app/main_panels.h"
#include "draw/bitmap_font.h"
#include "engine/render_setup.h"
#include "export/conversion.h"
#include "export/dmc_rate.h"
#include "export/rate_fit.h"
#include "source/result_texts.h"
#include "source/source_file.h"

// Turns the ROM panel's controls into export settings and shows what those settings would produce.
// A change in a control goes through rom_notify to main_settings_changed; the readout goes the
// other way, from rom_readout_update through current_rom_facts and rom_plan_for to
// format_rom_readout. Plans and rate fits are remembered for the last settings asked about, and
// g_facts_serial ties them to the current source. So rom_source_changed has to be called whenever
// the source changes, and rom_panel_destroyed drops the source slot, the memos and the view.
Panel g_rom_panel;

namespace {

constexpr COLORREF kRomSwatch = RGB(48, 80, 160);
constexpr ParamRange kEndLevelRange = {-1, kLevelRange.max, -1};  // -1: the fill walks to 64, the end is free
// 17 is 16 * 1 + 1 and 4081 is 16 * 255 + 1, the longest sample the length register can state; the
// upper end is eight such pieces, 32648 bytes.
constexpr ParamRange kBudgetRange = {17, 8 * 4081, 4081};         // bytes; the keys step by one length unit
constexpr int kBudgetStep = 16;
constexpr int kReadoutTop = 178;
constexpr int kReadoutLineHeight = 12;

// header and readout hold item indexes in g_rom_panel, negative where an item could not be added.
// The status text is kept here so that one set while the panel is hidden appears when it is next
// shown.
struct RomView {
  bool created;
  bool shown;
  int header;
  int readout[kReadoutLines];
  char status[32];
};
RomView g_view = {false, false, -1, {}, {}};

// A source record of the window's own for the sizes the settings give: a loop's
// size needs the stream encoded once, which must not read the record a preview
// is playing from.
struct FactsSource {
  SourceFile slot;
  // The slot is initialised once and then reused for one source after another; open says whether
  // it holds the current file right now.
  bool slot_ready;
  bool open;
};
FactsSource g_facts = {};
// Starts at 1 because serial 0 marks an empty memo, so a zeroed memo can't be mistaken for a
// match.
uint32_t g_facts_serial = 1;  // moves on with every source

// The settings that change a size; the include-file names do not.
bool same_settings(const RenderParams& a, const RenderParams& b) {
  // This comparison is the memo key: a new setting that affects the size must be added here, or
  // rom_plan_for and rom_fit_for keep returning results for its old value.
  return a.amp == b.amp && a.pitch == b.pitch && a.low == b.low && a.mid == b.mid && a.high == b.high &&
         a.encode == b.encode && a.decode == b.decode && a.bits == b.bits && a.bit_reverse == b.bit_reverse &&
         a.start_level == b.start_level && a.region == b.region && a.span_first == b.span_first &&
         a.span_end == b.span_end && a.gain_override == b.gain_override && a.dc_offset == b.dc_offset;
}
bool same_options(const RomOptions& a, const RomOptions& b) {
  return a.encoder == b.encoder && a.pad == b.pad && a.split == b.split && a.end_level == b.end_level &&
         a.loop == b.loop;
}

// A single entry: the fields up to model_output are the key, state and plan are the result worked
// out for it.
struct PlanMemo {
  uint32_t serial;  // 0: empty
  RenderParams params;
  RomOptions options;
  bool model_output;
  RenderState state;
  RomPlan plan;
};
PlanMemo g_plan_memo = {};

// asked belongs to the key and fitted to the result. A search that found no rate is remembered as
// well, through fits, so it isn't repeated at each readout.
struct FitMemo {
  uint32_t serial;  // 0: empty
  RenderParams asked, fitted;
  RomOptions options;
  bool model_output;
  int32_t budget;
  bool decode_follows;
  bool fits;
};
FitMemo g_fit_memo = {};

// The panel's settings before it was ever made: the defaults.
bool panel_made() { return g_view.created && g_rom_panel.hwnd; }

int add_text(Panel* panel, int left, int top, int right, int bottom, const char* label) {
  return panel_add_item(panel, ItemText, 0, left, top, right, bottom, label);
}

// The width follows the label, with 14 pixels to spare. Returns a negative index, with nothing
// registered, when the item could not be added.
int add_button(Panel* panel, int id, int left, int top, const char* label, bool checked) {
  const int right = left + text_width(label) + 14;
  const int index = panel_add_item(panel, ItemButton, id, left, top, right, top + 18, label);
  if (index < 0) return index;
  if (checked) panel_set_item_flags(panel, index, ItemChecked, true);
  control_register(panel, index);
  return index;
}

// A row of latched buttons, one of which is down, right-aligned, with a caption.
void add_choice_row(Panel* panel, int top, const char* caption, const int* ids, const char* const* labels, int count,
                    int chosen) {
  // Placed from the last button to the first, since the right edge is the fixed one. With widths
  // 40 and 30 the second button takes 137 to 167, and the first 94 to 134 after a gap of 3.
  int right = 167;
  for (int i = count - 1; i >= 0; --i) {
    const int width = text_width(labels[i]) + 14;
    add_button(panel, ids[i], right - width, top, labels[i], i == chosen);
    right -= width + 3;
  }
  // The caption where the buttons leave room for it (a long row of choices speaks for itself).
  if (8 + text_width(caption) + 4 <= right) add_text(panel, 8, top, right, top + 18, caption);
}

void add_slider(Panel* panel, int id, int y, const char* label, const ParamRange& range, int step) {
  const int index = panel_add_item(panel, ItemSlider, id, 7, y - 1, 167, y + 21, label);
  if (index < 0) return;
  panel_set_item_content(panel, index, 8, y, 166, y + 20);
  // Sliders work in positions, not in settings: control_position converts on the way in and
  // control_setting on the way out, so an item's value must not be read as a setting directly.
  const int default_position = control_position(range, range.default_value);
  panel_set_item_range(panel, index, control_position(range, range.min), control_position(range, range.max),
                       default_position, step);
  panel->items[index].value = default_position;
  control_register(panel, index);
}

void add_checkbox(Panel* panel, int id, int x, int y, const char* label) {
  const int right = x + text_width(label) + 14;
  const int index = panel_add_item(panel, ItemCheckbox, id, x, y, right, y + 18, label);
  if (index < 0) return;
  panel_set_item_content(panel, index, x + 1, y, right, y + 18);
  control_register(panel, index);
}

// Before the panel exists there is no control to ask, so an export without it gets the range's
// default; checked answers false in the same case.
int setting(int id, const ParamRange& range) {
  return panel_made() ? control_setting(range, control_value(id)) : range.default_value;
}
bool checked(int id) { return panel_made() && control_checked(id); }

void format_slider_text(int id, int value, char* out, size_t capacity) {
  out[0] = '\0';
  if (id == kIdStartLevel) {
    snprintf(out, capacity, "%d", control_setting(kLevelRange, value));
  } else if (id == kIdEndLevel) {
    const int level = control_setting(kEndLevelRange, value);
    // The end level's range begins one below the real levels, and that extra stop reads "free"
    // instead of -1.
    if (level < 0) {
      snprintf(out, capacity, "free");
    } else {
      snprintf(out, capacity, "%d", level);
    }
  } else if (id == kIdBudget) {
    snprintf(out, capacity, "%d bytes", control_setting(kBudgetRange, value));
  }
}

void update_slider_text(int id) {
  const ControlEntry entry = control_entry(id);
  if (!entry.panel) return;
  char text[32];
  format_slider_text(id, entry.panel->items[entry.index].value, text, sizeof text);
  panel_set_item_value_text(entry.panel, entry.index, text);
}

// A latched button of a row was pressed: it goes down, the others up.
void choose(int first_id, int count, int id) {
  // Relies on the row's ids being consecutive. Pressing the button that is already down leaves it
  // down, so a row can't end up with no choice.
  for (int i = 0; i < count; ++i) {
    const ControlEntry entry = control_entry(first_id + i);
    if (entry.panel) panel_set_item_flags(entry.panel, entry.index, ItemChecked, first_id + i == id);
  }
}

void rom_notify(Panel* panel, int index, int code) {
  if (index < 0 || index >= panel->item_count) return;
  const PanelItem& item = panel->items[index];
  if (code == NotifyChange && item.type == ItemSlider) {
    update_slider_text(item.id);
  } else if (code == NotifyActivate && item.type == ItemButton) {
    if (item.id >= kIdEncoderFirst && item.id < kIdEncoderFirst + kEncoderButtons) {
      choose(kIdEncoderFirst, kEncoderButtons, item.id);
    } else {
      // Any button outside the encoder range is taken for a region button, so another row of
      // buttons needs its own branch before this one.
      choose(kIdRegionNtsc, 2, item.id);
    }
  } else if (code == NotifyActivate && item.type == ItemCheckbox) {
    // Ticking the box lines the decode slider up at once instead of at the next move of the encode
    // slider; after unticking, the call returns without a change.
    if (item.id == kIdDecodeFollows) rom_encode_moved();
    controls_refresh();
  } else {
    return;
  }
  main_settings_changed();
}

void create_panel() {
  Panel* panel = &g_rom_panel;
  panel->framed = true;
  panel_create(panel, g_main_window, kRomPanelId, kRomPanelLeft, 4, kRomPanelWidth, kRomPanelHeight, rom_notify);
  g_view.header = panel_add_item(panel, ItemHeader, 0, 1, 1, kRomPanelWidth - 1, 19, "rom");
  if (g_view.header >= 0) {
    panel_set_item_content(panel, g_view.header, 5, 1, kRomPanelWidth - 5, 19);
    panel_set_item_flags(panel, g_view.header, ItemChecked | ItemUnderline, true);
    panel->items[g_view.header].swatch_colour = kRomSwatch;
  }
  int encoder_ids[kEncoderButtons];
  const char* encoder_labels[kEncoderButtons];
  for (int i = 0; i < kEncoderButtons; ++i) {
    // The id's offset from kIdEncoderFirst is the index into kDmcEncoders;
    // rom_options_from_controls uses the same mapping backwards.
    encoder_ids[i] = kIdEncoderFirst + i;
    encoder_labels[i] = kDmcEncoders[i].name;
  }
  add_choice_row(panel, 22, "encoder", encoder_ids, encoder_labels, kEncoderButtons, 0);
  const int region_ids[] = {kIdRegionNtsc, kIdRegionPal};
  const char* const region_labels[] = {"ntsc", "pal"};
  add_choice_row(panel, 44, "region", region_ids, region_labels, 2, 0);
  add_slider(panel, kIdStartLevel, 66, "start level", kLevelRange, 1);
  add_slider(panel, kIdEndLevel, 88, "end level", kEndLevelRange, 1);
  add_slider(panel, kIdBudget, 110, "fit budget", kBudgetRange, kBudgetStep);
  add_checkbox(panel, kIdPad, 8, 134, "pad");
  add_checkbox(panel, kIdLoop, 62, 134, "loop");
  add_checkbox(panel, kIdSplit, 116, 134, "split");
  add_checkbox(panel, kIdFit, 8, 152, "fit");
  add_checkbox(panel, kIdDecodeFollows, 40, 152, "decode follows encode");
  const int separator = panel_add_item(panel, ItemSeparator, 0, 6, 173, 168, 175, "");
  if (separator >= 0) panel_set_item_flags(panel, separator, ItemEtched, true);
  for (int line = 0; line < kReadoutLines; ++line) {
    const int top = kReadoutTop + line * kReadoutLineHeight;
    g_view.readout[line] = add_text(panel, 8, top, 166, top + kReadoutLineHeight, "");
  }
  // From here on panel_made can be true and settings come from the controls. It is set even if the
  // window could not be created, so rom_panel_toggle gives up on the missing window without adding
  // the items again.
  g_view.created = true;
  for (int id : {kIdStartLevel, kIdEndLevel, kIdBudget}) update_slider_text(id);
  controls_refresh();
}

void seconds_and_frames(char* out, size_t capacity, int32_t frames, uint32_t rate) {
  // Rounded to the nearest millisecond in 64 bits, as frames * 1000 passes 32 bits beyond about
  // 4.29 million frames. 66150 frames at 44100 give "1.500 s, 66150 f"; a rate of 0 gives zero
  // time.
  const uint64_t ms = rate ? (uint64_t{static_cast<uint32_t>(frames)} * 1000 + rate / 2) / rate : 0;
  snprintf(out, capacity, "%" PRIu64 ".%03u s, %ld f", ms / 1000, static_cast<unsigned>(ms % 1000),
           static_cast<long>(frames));
}

// The bytes the console plays of a piece: its sample length register says 16n + 1.
int64_t playable_bytes(int64_t bytes) {
  // 100 bytes make 99 / 16 = 6 units, so 97 are played; 5000 bytes hit the cap of 255 units and
  // 4081 are played.
  const int64_t units = (bytes - 1) / 16;
  return (units > 255 ? 255 : units) * 16 + 1;
}

}  // namespace

bool rom_panel_shown() { return g_view.shown; }

void rom_panel_toggle() {
  if (!g_main_window) return;
  if (!g_view.created) create_panel();
  if (!g_rom_panel.hwnd) return;
  g_view.shown = !g_view.shown;
  // The focus moves to the main window before the panel is hidden, or the keys would go on to a
  // window nobody can see.
  if (!g_view.shown && GetFocus() == g_rom_panel.hwnd) SetFocus(g_main_window);
  ShowWindow(g_rom_panel.hwnd, g_view.shown ? SW_SHOW : SW_HIDE);
  main_window_fit();
  // Updates are skipped while the panel is hidden, so the lines have to catch up now.
  if (g_view.shown) rom_readout_update();
}

RomOptions rom_options_from_controls() {
  RomOptions options = kRomOptionsDefaults;
  // The default encoder stays when no button is down, which is also the case before the panel is
  // made.
  for (int i = 0; i < kEncoderButtons; ++i)
    if (checked(kIdEncoderFirst + i)) options.encoder = kDmcEncoders[i].encoder;
  options.end_level = setting(kIdEndLevel, kEndLevelRange);
  options.pad = checked(kIdPad);
  options.split = checked(kIdSplit);
  options.loop = checked(kIdLoop);
  return options;
}

int32_t rom_start_level() { return setting(kIdStartLevel, kLevelRange); }
int32_t rom_region() { return checked(kIdRegionPal) ? kRegionPal : kRegionNtsc; }
bool rom_fit_on() { return checked(kIdFit); }
int32_t rom_budget() { return setting(kIdBudget, kBudgetRange); }
bool rom_decode_follows() { return checked(kIdDecodeFollows); }

void rom_encode_moved() {
  if (!rom_decode_follows()) return;
  const ControlEntry decode = control_entry(kIdDecode);
  // The slider position is copied as it is, without going through a setting, so both sliders must
  // keep the same scale.
  if (decode.panel) panel_set_item_value(decode.panel, decode.index, control_value(kIdEncode));
}

// Works out the three values a player would write: with loop on and rate index 15 the first is
// $4F, and a start level of 64 gives $40 for the second.
void rom_register_values(const RomFacts& facts, int* r4010, int* r4011, int* r4013) {
  *r4010 = (facts.loop ? 0x40 : 0) | (facts.encode_index & 0x0F);
  *r4011 = facts.start_level & 0x7F;
  // With several pieces the length is that of the first, a full one; the last may be shorter. A
  // single piece of 97 bytes gives 96 / 16 = 6.
  const int64_t first_piece = facts.pieces > 1 ? kRomPieceMaxBytes : facts.last_piece_bytes;
  const int64_t units = first_piece > 0 ? (first_piece - 1) / 16 : 0;
  *r4013 = static_cast<int>(units > 255 ? 255 : units);
}

// label and value must both hold capacity bytes. Without a source the labels still appear, with
// empty values.
void format_rom_readout(const RomFacts& facts, int line, char* label, char* value, size_t capacity) {
  static const char* const kLabels[kReadoutLines] = {"size", "16n+1",  "duration",          "rates", "start",
                                                     "end",  "length", "$4010 $4011 $4013", ""};
  snprintf(label, capacity, "%s", line >= 0 && line < kReadoutLines ? kLabels[line] : "");
  value[0] = '\0';
  if (!facts.source || line == kReadoutStatus) return;
  // A refusal takes the place of the size and blanks the other lines up to the duration; this
  // depends on the order of the line constants.
  if (facts.refusal && line <= kReadoutDuration) {
    if (line == kReadoutSize) snprintf(value, capacity, "%s", facts.refusal);
    return;
  }
  switch (line) {
    case kReadoutSize:
      snprintf(value, capacity, "%lld bytes, %ld piece%s", static_cast<long long>(facts.total_bytes),
               static_cast<long>(facts.pieces), facts.pieces == 1 ? "" : "s");
      break;
    case kReadoutRule: {
      // The last piece alone is tested against the length rule; 100 bytes there read "no: plays 97
      // of 100".
      const int64_t plays = playable_bytes(facts.last_piece_bytes);
      if (plays == facts.last_piece_bytes) {
        snprintf(value, capacity, facts.pieces > 1 ? "yes, every piece" : "yes");
      } else {
        snprintf(value, capacity, "no: plays %lld of %lld", static_cast<long long>(plays),
                 static_cast<long long>(facts.last_piece_bytes));
      }
      break;
    }
    case kReadoutDuration: {
      // Output samples are counted at 44100 per second; adding half of that rounds to the nearest
      // millisecond.
      const uint64_t ms = (facts.output_samples * 1000 + 22050) / 44100;
      snprintf(value, capacity, "%" PRIu64 ".%03u s", ms / 1000, static_cast<unsigned>(ms % 1000));
      break;
    }
    case kReadoutRates:
      snprintf(value, capacity, "%s%luhz > %luhz", facts.fit_rate >= 0 ? "fit " : "",
               static_cast<unsigned long>(facts.encode_hz), static_cast<unsigned long>(facts.decode_hz));
      break;
    case kReadoutStart:
      if (facts.no_span) break;
      seconds_and_frames(value, capacity, facts.span_first, facts.sample_rate);
      break;
    case kReadoutEnd:
      if (!facts.no_span) seconds_and_frames(value, capacity, facts.span_end, facts.sample_rate);
      break;
    case kReadoutLength:
      if (facts.no_span) break;
      seconds_and_frames(value, capacity, facts.span_end - facts.span_first, facts.sample_rate);
      break;
    case kReadoutRegisters: {
      int r4010, r4011, r4013;
      rom_register_values(facts, &r4010, &r4011, &r4013);
      snprintf(value, capacity, "$%02X $%02X $%02X", r4010, r4011, r4013);
      break;
    }
    default: break;
  }
}

RomFacts current_rom_facts() {
  RomFacts facts{};
  if (dmc_source_is_open()) {
    // The bytes as they are: one piece, no span of a source.
    const RenderParams params = params_from_controls();
    RenderState state;
    DmcInput view = dmc_source_view();
    dmc_source_setup(&state, &view, params, control_checked(kIdModelOutput));
    facts.source = true;
    facts.total_bytes = dmc_source_bytes();
    facts.pieces = 1;
    facts.last_piece_bytes = facts.total_bytes;
    // A negative total would turn into a huge number in the unsigned field, so it counts as 0.
    facts.output_samples = static_cast<uint64_t>(state.total_out > 0 ? state.total_out : 0);
    facts.refusal = state.too_long ? kTextTooLong : nullptr;
    facts.encode_index = params.decode;
    // The bytes are already encoded, so the encode rate has no say and both rates show the decode
    // setting.
    facts.encode_hz = facts.decode_hz = dmc_rate_hz(params.decode, params.region);
    facts.start_level = params.start_level;
    facts.fit_rate = -1;
    facts.no_span = true;
    return facts;
  }
  // Zero is a valid rate index, so "not fitted" has to be -1; the zeroed record alone would read
  // as a fit.
  facts.fit_rate = -1;
  SourceFile* source = rom_facts_source();
  if (!source) return facts;
  facts.source = true;
  const RenderParams params = params_from_controls();
  const RomOptions options = rom_options_from_controls();
  RenderState state;
  const RomPlan* planned = rom_plan_for(params, options, control_checked(kIdModelOutput), &state);
  if (!planned) return RomFacts{};
  // Copied because rom_plan_for returns a pointer into its memo, which a later call with other
  // settings overwrites.
  const RomPlan plan = *planned;
  facts.refusal = plan.refusal;
  facts.total_bytes = plan.layout.total_bytes;
  facts.pieces = plan.layout.pieces;
  facts.last_piece_bytes = plan.layout.last_piece_bytes;
  facts.output_samples = plan.model_out;
  facts.encode_index = params.encode;
  facts.encode_hz = dmc_rate_hz(params.encode, params.region);
  facts.decode_hz = dmc_rate_hz(params.decode, params.region);
  facts.start_level = params.start_level;
  facts.loop = options.loop;
  facts.sample_rate = source->sample_rate;
  facts.span_first = state.first_frame;
  // The end is exclusive, so the length line is simply end minus start.
  facts.span_end = state.first_frame + state.frames;
  facts.fit_rate = rom_fit_on() ? params.encode : -1;
  return facts;
}

void rom_readout_update() {
  // Callers needn't check whether the panel is there or visible; the plan isn't worked out for a
  // readout nobody sees.
  if (!panel_made() || !g_view.shown) return;
  const RomFacts facts = current_rom_facts();
  char label[32], value[32];
  for (int line = 0; line < kReadoutLines; ++line) {
    const int index = g_view.readout[line];
    if (index < 0) continue;
    format_rom_readout(facts, line, label, value, sizeof value);
    // format_rom_readout leaves this line empty; the stored status goes into the label, where it
    // has the line to itself.
    if (line == kReadoutStatus) {
      snprintf(label, sizeof label, "%s", g_view.status);
    }
    if (std::strcmp(g_rom_panel.items[index].label, label) != 0) {
      std::memcpy(g_rom_panel.items[index].label, label, sizeof g_rom_panel.items[index].label);
      panel_invalidate_item(&g_rom_panel, index);
    }
    panel_set_item_value_text(&g_rom_panel, index, value);
  }
  // The header repeats the total size, and is cleared when there is no source or the export would
  // be refused.
  if (g_view.header >= 0) {
    char size[32] = "";
    if (facts.source && !facts.refusal)
      snprintf(size, sizeof size, "%lld bytes", static_cast<long long>(facts.total_bytes));
    panel_set_item_value_text(&g_rom_panel, g_view.header, size);
  }
}

void rom_status_set(const char* text) {
  // Null clears the status, and text beyond 31 characters is cut.
  snprintf(g_view.status, sizeof g_view.status, "%s", text ? text : "");
  rom_readout_update();
}

const RomPlan* rom_plan_for(const RenderParams& params, const RomOptions& options, bool model_output,
                            RenderState* state_out) {
  SourceFile* source = rom_facts_source();
  if (!source) return nullptr;
  PlanMemo& memo = g_plan_memo;
  // Any difference in source, settings, options or output model replaces the single entry. The
  // pointer returned stays the same, but what it points to changes with the next miss.
  if (memo.serial != g_facts_serial || !same_settings(memo.params, params) || !same_options(memo.options, options) ||
      memo.model_output != model_output) {
    memo.serial = g_facts_serial;
    memo.params = params;
    memo.options = options;
    memo.model_output = model_output;
    render_state_init(&memo.state);
    render_setup(&memo.state, source, &params, model_output);
    memo.plan = rom_plan(memo.state, options, kExportDmc);
  }
  if (state_out) *state_out = memo.state;
  return &memo.plan;
}

bool rom_fit_for(RenderParams* params, const RomOptions& options, bool model_output, int32_t budget,
                 bool decode_follows) {
  SourceFile* source = rom_facts_source();
  if (!source) return false;
  FitMemo& memo = g_fit_memo;
  if (memo.serial != g_facts_serial || !same_settings(memo.asked, *params) || !same_options(memo.options, options) ||
      memo.model_output != model_output || memo.budget != budget || memo.decode_follows != decode_follows) {
    memo.serial = g_facts_serial;
    memo.asked = *params;
    memo.options = options;
    memo.model_output = model_output;
    memo.budget = budget;
    memo.decode_follows = decode_follows;
    memo.fitted = *params;
    // A negative rate means no rate meets the budget; *params is then left as the caller passed
    // it.
    memo.fits = rom_fit_rate(source, &memo.fitted, options, model_output, budget, decode_follows).rate >= 0;
  }
  if (memo.fits) *params = memo.fitted;
  return memo.fits;
}

SourceFile* rom_facts_source() {
  if (current_source()->sample_count == 0) return nullptr;
  if (!g_facts.open) {
    if (!g_facts.slot_ready) {
      source_init_slot(&g_facts.slot);
      g_facts.slot_ready = true;
    }
    // Opened on first need from the current source's path. After a failure open stays false, so
    // the next call tries again.
    g_facts.open = source_open(&g_facts.slot, current_source()->path);
  }
  return g_facts.open ? &g_facts.slot : nullptr;
}

void rom_source_changed() {
  ++g_facts_serial;
  // The old file must be closed before the readout is updated, or rom_facts_source would find it
  // open and go on measuring it. The slot itself stays initialised for the next source.
  if (g_facts.open) source_close(&g_facts.slot);
  g_facts.open = false;
  rom_readout_update();
}

void rom_panel_destroyed() {
  if (g_facts.open) source_close(&g_facts.slot);
  if (g_facts.slot_ready) source_release(&g_facts.slot);
  g_facts = FactsSource{};
  // The serial counter keeps its value, so the memos are emptied by hand; with created false
  // again, the next toggle builds the panel anew.
  g_plan_memo.serial = 0;
  g_fit_memo.serial = 0;
  g_view = RomView{false, false, -1, {}, {}};
}
