#pragma once
// The ROM panel, shown and hidden with Ctrl+R (or a click on the dmc panel's
// header) to the right of the other panels: kiv-convert's choices for a sample in
// a ROM (the encoder, the start and end levels, the region, padding, looping,
// pieces, a fitted rate and a decode rate that follows the encode rate) and a
// readout of what they make: the size and its pieces, the 16n + 1 rule, the
// output's length, the rates, the span and the register values a player writes.
// Hidden, the window is as it always was; its settings still apply.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/dmc_encoders.h"
#include "engine/render_state.h"
#include "export/rom_export.h"
#include "toolkit/panel.h"

constexpr int kRomPanelId = 205;
constexpr int kRomPanelLeft = 182;
constexpr int kRomPanelWidth = 174;
constexpr int kRomPanelHeight = 290;
constexpr int kMainClientWidthWithRom = kRomPanelLeft + kRomPanelWidth + 4;

// Control ids of the panel's items (registered with the main window's controls).
constexpr int kIdEncoderFirst = 121;  // one button per row of kDmcEncoders
constexpr int kEncoderButtons = static_cast<int>(sizeof kDmcEncoders / sizeof kDmcEncoders[0]);
static_assert(kEncoderButtons <= 4, "ids 121..124 are the encoders'");
constexpr int kIdRegionNtsc = 125;
constexpr int kIdRegionPal = 126;
constexpr int kIdStartLevel = 127;
constexpr int kIdEndLevel = 128;
constexpr int kIdBudget = 129;
constexpr int kIdPad = 130;
constexpr int kIdLoop = 131;
constexpr int kIdSplit = 132;
constexpr int kIdFit = 133;
constexpr int kIdDecodeFollows = 134;
// The command that shows or hides the panel (the dmc header's click); not a control.
constexpr int kIdRomPanel = 150;

// The readout's lines, in order.
enum RomReadoutLine {
  kReadoutSize,
  kReadoutRule,
  kReadoutDuration,
  kReadoutRates,
  kReadoutStart,
  kReadoutEnd,
  kReadoutLength,
  kReadoutRegisters,
  kReadoutStatus,
  kReadoutLines
};

// The room a readout line has, UI units.
constexpr int kRomStatusWidth = 158;

extern Panel g_rom_panel;

bool rom_panel_shown();
// Shows the panel (making it the first time) or hides it, and fits the window.
void rom_panel_toggle();

// The settings the panel's controls hold (their defaults before it was ever shown).
RomOptions rom_options_from_controls();
int32_t rom_start_level();
int32_t rom_region();
bool rom_fit_on();
int32_t rom_budget();
bool rom_decode_follows();
// The encode rate's slider moved: the decode rate's follows when asked to.
void rom_encode_moved();

// Everything the readout says, from the facts it is made of; pure, for the tests.
struct RomFacts {
  bool source;          // false: no source, the lines are empty
  const char* refusal;  // none, or why nothing can be written
  int64_t total_bytes;  // all pieces
  int32_t pieces;
  int64_t last_piece_bytes;
  uint64_t output_samples;  // 44100 Hz
  uint32_t encode_hz, decode_hz;
  int32_t encode_index;
  int32_t start_level;
  bool loop;
  uint32_t sample_rate;  // of the source, for the span's seconds
  int32_t span_first, span_end;
  int32_t fit_rate;  // -1 when not fitted
  bool no_span;      // a .dmc: the bytes have no span of a source
};
void format_rom_readout(const RomFacts& facts, int line, char* label, char* value, size_t capacity);
// "$4010 $4011 $4013" of the facts: rate | loop flag, start level, length of the first piece.
void rom_register_values(const RomFacts& facts, int* r4010, int* r4011, int* r4013);

// The facts of the current source and settings.
RomFacts current_rom_facts();
// Brings the readout up to date with the settings, when the panel exists.
void rom_readout_update();
// The status line: "wrote NAME, N bytes" after an export, empty otherwise.
void rom_status_set(const char* text);
struct SourceFile;
struct RomPlan;
// What rom_plan makes of params and options on the window's record of the source,
// with the state render_setup made; none without a source. The last answer is
// kept: the title and the readout ask alike at every step, and a loop's size
// encodes the whole stream.
const RomPlan* rom_plan_for(const RenderParams& params, const RomOptions& options, bool model_output,
                            RenderState* state_out);
// The fitted settings of params (kiv-convert's --fit), kept as rom_plan_for keeps its plan;
// false when no rate fits.
bool rom_fit_for(RenderParams* params, const RomOptions& options, bool model_output, int32_t budget,
                 bool decode_follows);
// The window's own record of the current source's file, for the readout and the
// fitted rate (none without a source); rom_source_changed forgets it.
SourceFile* rom_facts_source();
void rom_source_changed();
// The main window goes: the record is released, the panel forgotten.
void rom_panel_destroyed();
